#include "console/line_editor.h"

#include <algorithm>

namespace kesmaint {

namespace {

// Control keys of line entry, by the character code the keyboard gives them.
constexpr std::uint8_t kCtrlB = 2;  // word left
constexpr std::uint8_t kCtrlC = 3;  // break
constexpr std::uint8_t kCtrlE = 5;  // delete to the end
constexpr std::uint8_t kCtrlF = 6;  // word right
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kCtrlJ = 10;  // line feed: does nothing
constexpr std::uint8_t kCtrlK = 11;  // home
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kCtrlN = 14;  // end
constexpr std::uint8_t kCtrlR = 18;  // insert on/off
constexpr std::uint8_t kCtrlT = 20;  // function-key labels: none on our screens
constexpr std::uint8_t kCtrlU = 21;  // delete the whole line
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kCtrlBackslash = 28;  // right
constexpr std::uint8_t kCtrlBracket = 29;    // left

constexpr std::uint8_t kBlank = ' ';
constexpr std::size_t kTabStop = 8;

// Control keys with no job in line entry: typed into the text as characters.
constexpr std::uint8_t kCtrlA = 1;
constexpr std::uint8_t kCtrlD = 4;
constexpr std::uint8_t kCtrlO = 15;
constexpr std::uint8_t kCtrlP = 16;
constexpr std::uint8_t kCtrlQ = 17;
constexpr std::uint8_t kCtrlS = 19;
constexpr std::uint8_t kCtrlV = 22;
constexpr std::uint8_t kCtrlW = 23;
constexpr std::uint8_t kCtrlX = 24;
constexpr std::uint8_t kCtrlY = 25;
constexpr std::uint8_t kCtrlZ = 26;

// Control codes typed into the text as characters; the other codes below 32 act.
bool typedControl(std::uint8_t code) {
  switch (code) {
    case kCtrlA: case kCtrlD: case kCtrlO: case kCtrlP: case kCtrlQ: case kCtrlS:
    case kCtrlV: case kCtrlW: case kCtrlX: case kCtrlY: case kCtrlZ:
      return true;
    default:
      return false;
  }
}

bool wordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool functionKey(std::uint8_t scanCode) {
  return (scanCode >= scan::kF1 && scanCode < scan::kF1 + 10) || scanCode == scan::kF11 ||
         scanCode == scan::kF12;
}

}  // namespace

// What a key does in line entry, whatever the keyboard sent for it.
enum class LineEditor::Action {
  kType, kEndEntry, kDeleteLeft, kDeleteHere, kLeft, kRight, kHome, kEnd, kWordLeft,
  kWordRight, kDeleteToEnd, kDeleteLine, kTabToStop, kToggleInsert, kNothingClearsInsert,
  kNothingKeepsInsert, kBreak, kBell
};

namespace {

using Action = LineEditor::Action;

// Moving the edit position, and deleting from it to the end or the whole line,
// leave insert mode; typing and single-character deletes keep it.
bool endsInsertMode(Action action) {
  switch (action) {
    case Action::kLeft:
    case Action::kRight:
    case Action::kHome:
    case Action::kEnd:
    case Action::kWordLeft:
    case Action::kWordRight:
    case Action::kDeleteToEnd:
    case Action::kDeleteLine:
    case Action::kNothingClearsInsert:
      return true;
    default:
      return false;
  }
}

Action actionOf(Key key) {
  if (key.code == 0) {
    switch (key.scan) {
      case scan::kCtrlBreak: return Action::kBreak;
      case scan::kDelete: return Action::kDeleteHere;
      case scan::kLeft: return Action::kLeft;
      case scan::kRight: return Action::kRight;
      case scan::kHome: return Action::kHome;
      case scan::kEnd: return Action::kEnd;
      case scan::kCtrlLeft: return Action::kWordLeft;
      case scan::kCtrlRight: return Action::kWordRight;
      case scan::kCtrlEnd: return Action::kDeleteToEnd;
      case scan::kInsert: return Action::kToggleInsert;
      default: return functionKey(key.scan) ? Action::kNothingKeepsInsert : Action::kBell;
    }
  }
  if (key.code >= 32 || typedControl(key.code)) return Action::kType;
  switch (key.code) {
    case kEnter: return Action::kEndEntry;
    case kBackspace: return Action::kDeleteLeft;
    case kCtrlBracket: return Action::kLeft;
    case kCtrlBackslash: return Action::kRight;
    case kCtrlK: return Action::kHome;
    case kCtrlN: return Action::kEnd;
    case kCtrlB: return Action::kWordLeft;
    case kCtrlF: return Action::kWordRight;
    case kCtrlE: return Action::kDeleteToEnd;
    case kEscape:
    case kCtrlU: return Action::kDeleteLine;
    case kTab: return Action::kTabToStop;
    case kCtrlR: return Action::kToggleInsert;
    case kCtrlJ: return Action::kNothingClearsInsert;
    case kCtrlT: return Action::kNothingKeepsInsert;
    case kCtrlC: return Action::kBreak;
    default: return Action::kBell;  // Ctrl+G, Ctrl+L, codes 30 and 31
  }
}

}  // namespace

LineEditor::LineEditor(Screen& screen)
    : screen_(screen),
      start_{screen.cursorRow(), screen.cursorColumn()},
      scrollsSeen_(screen.scrollCount()) {}

int LineEditor::takeBells() {
  int bells = bells_;
  bells_ = 0;
  return bells;
}

// Overwrites the character at the edit position, or puts it in before it in insert
// mode or at the end. False (and a bell) when the line is full.
bool LineEditor::type(std::uint8_t character) {
  char c = static_cast<char>(character);
  if (insert_ || position_ == text_.size()) {
    if (text_.size() >= kMaxLineLength) {
      ++bells_;
      return false;
    }
    text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(position_), c);
  } else {
    text_[position_] = c;
  }
  ++position_;
  return true;
}

void LineEditor::moveWordLeft() {
  while (position_ > 0 && !wordCharacter(text_[position_ - 1])) --position_;
  while (position_ > 0 && wordCharacter(text_[position_ - 1])) --position_;
}

void LineEditor::moveWordRight() {
  while (position_ < text_.size() && wordCharacter(text_[position_])) ++position_;
  while (position_ < text_.size() && !wordCharacter(text_[position_])) ++position_;
}

LineEditor::Outcome LineEditor::applyKey(Key key) {
  const Action action = actionOf(key);
  switch (action) {
    case Action::kBreak:
      return Outcome::kBreak;
    case Action::kEndEntry:
      insert_ = false;
      // The line end goes from the row the cursor is on, which is the edit position.
      screen_.lineEnd();
      return Outcome::kEntered;
    default:
      if (endsInsertMode(action)) insert_ = false;
      if (!moveEditPosition(action) && !deleteText(action)) edit(action, key.code);
      showText();
      placeCursor();
      return Outcome::kEditing;
  }
}

// The keys that move the edit position; false for any other.
bool LineEditor::moveEditPosition(Action action) {
  switch (action) {
    case Action::kLeft:
      if (position_ > 0) --position_;
      return true;
    case Action::kRight:
      // Past the end the text grows by a blank.
      if (position_ < text_.size()) {
        ++position_;
      } else {
        type(kBlank);
      }
      return true;
    case Action::kHome:
      position_ = 0;
      return true;
    case Action::kEnd:
      position_ = text_.size();
      return true;
    case Action::kWordLeft:
      moveWordLeft();
      return true;
    case Action::kWordRight:
      moveWordRight();
      return true;
    default:
      return false;
  }
}

// The keys that delete; false for any other.
bool LineEditor::deleteText(Action action) {
  switch (action) {
    case Action::kDeleteLeft:
      if (position_ > 0) {
        --position_;
        text_.erase(position_, 1);
      } else if (!text_.empty()) {
        text_.erase(0, 1);
      }
      return true;
    case Action::kDeleteHere:
      if (position_ < text_.size()) text_.erase(position_, 1);
      return true;
    case Action::kDeleteToEnd:
      text_.erase(position_);
      return true;
    case Action::kDeleteLine:
      text_.clear();
      position_ = 0;
      return true;
    default:
      return false;
  }
}

// Typing, the insert flag, and the keys that only ring or do nothing.
void LineEditor::edit(Action action, std::uint8_t character) {
  switch (action) {
    case Action::kType:
      type(character);
      break;
    case Action::kTabToStop:
      // One bell at most when the line fills up part way.
      for (std::size_t n = kTabStop - position_ % kTabStop; n > 0; --n) {
        if (!type(kBlank)) break;
      }
      break;
    case Action::kToggleInsert:
      insert_ = !insert_;
      break;
    case Action::kBell:
      ++bells_;
      break;
    default:
      break;
  }
}

// The screen scrolled while the text was written: every cell of the entry in rows
// 1 to 24 moved up with it (a start on row 25 stays where it is).
void LineEditor::followScrolls() {
  std::uint64_t scrolls = screen_.scrollCount() - scrollsSeen_;
  scrollsSeen_ = screen_.scrollCount();
  if (scrolls == 0) return;
  auto follow = [scrolls](Place& place) {
    if (place.row > kLastScrollingRow) return;
    // Row 0 marks a cell scrolled off the top; a 255-character line never gets there.
    std::uint64_t row = static_cast<std::uint64_t>(place.row);
    place.row = row > scrolls ? static_cast<int>(row - scrolls) : 0;
  };
  follow(start_);
  for (Place& place : shown_) follow(place);
}

void LineEditor::putAt(Place place, std::uint8_t character) {
  if (place.row >= 1) screen_.putCharacter(place.row, place.column, character);
}

// Brings the screen in line with the text: characters already shown are written in
// place, new ones follow the writing rule from the cell after the previous one (and
// may scroll), cells of removed characters are blanked.
void LineEditor::showText() {
  std::size_t length = text_.size();
  std::size_t kept = std::min(length, shown_.size());
  for (std::size_t i = 0; i < kept; ++i) {
    putAt(shown_[i], static_cast<std::uint8_t>(text_[i]));
  }
  for (std::size_t i = kept; i < shown_.size(); ++i) putAt(shown_[i], kBlank);
  shown_.resize(kept);
  for (std::size_t i = kept; i < length; ++i) {
    Place after = i == 0 ? start_ : Place{shown_[i - 1].row, shown_[i - 1].column + 1};
    screen_.moveCursor(std::max(after.row, 1), after.column);
    screen_.writeGlyph(static_cast<std::uint8_t>(text_[i]));
    followScrolls();
    shown_.push_back(Place{screen_.cursorRow(), screen_.cursorColumn() - 1});
  }
}

// The screen's cursor to the cell of the edit position.
void LineEditor::placeCursor() {
  const std::size_t length = text_.size();
  Place cursor = start_;
  if (position_ < length) {
    cursor = shown_[position_];
  } else if (length > 0) {
    cursor = Place{shown_[length - 1].row, shown_[length - 1].column + 1};
  }
  screen_.moveCursor(std::max(cursor.row, 1), cursor.column);
}

}  // namespace kesmaint
