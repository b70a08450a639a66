/*
 * Keeps the 25x80 grid of cells, the current attribute, the cursor (whose column may be the
 * pending 81), a bell count and a scroll count. Text flows from writeItem through writeCharacter,
 * where control codes only move the cursor, clear or count a bell, into writeGlyph, lineEnd and
 * scrollUp. Public entry points check rows and columns and raise kIllegalFunctionCall before
 * changing anything, while the private at() checks nothing and relies on its callers.
 */
#include "console/screen.h"

#include "common/fatal_error.h"

namespace kesmaint {

namespace {

// Control codes that act instead of being shown when text is written.
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHomeCursor = 11;
constexpr std::uint8_t kFormFeed = 12;  // clears the screen
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kCursorRight = 28;
constexpr std::uint8_t kCursorLeft = 29;
constexpr std::uint8_t kCursorUp = 30;
constexpr std::uint8_t kCursorDown = 31;

constexpr std::uint8_t kBlank = ' ';
constexpr int kTabWidth = 8;
constexpr int kMaxForeground = 31;
constexpr int kMaxBackground = 15;

// `lastColumn` is 80 for cells and placeCursor, and kPendingColumn for moveCursor, so only
// moveCursor accepts column 81.
bool validPlace(int row, int column, int lastColumn) {
  return row >= 1 && row <= kScreenRows && column >= 1 && column <= lastColumn;
}

}  // namespace

std::uint8_t colourAttribute(int foreground, int background) {
  // Example: foreground 30 on background 2 gives 30 & 0x0F = 0x0E, plus 2 << 4 = 0x20, plus the
  // blink bit 0x80, which makes 0xAE.
  unsigned attribute = (static_cast<unsigned>(foreground) & 0x0Fu) |
                       ((static_cast<unsigned>(background) & 0x07u) << 4);
  if (foreground >= 16) attribute |= 0x80u;
  return static_cast<std::uint8_t>(attribute);
}

Screen::Screen() { clearScreen(); }

Cell& Screen::at(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

const Cell& Screen::cell(int row, int column) const {
  // rowText reads through this check, so a row outside 1 to 25 raises rather than reading out of
  // bounds.
  if (!validPlace(row, column, kScreenColumns)) raiseError(err::kIllegalFunctionCall);
  return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

std::string Screen::rowText(int row) const {
  std::string text;
  text.reserve(kScreenColumns);
  for (int column = 1; column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(cell(row, column).character));
  }
  return text;
}

int Screen::takeBells() {
  int bells = bells_;
  bells_ = 0;
  return bells;
}

void Screen::clearScreen() {
  // Row 25 is blanked too, and in the current attribute rather than 0x07.
  for (auto& row : cells_) row.fill(Cell{kBlank, attribute_});
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void Screen::setColour(int foreground, int background) {
  if (foreground < 0 || foreground > kMaxForeground || background < 0 ||
      background > kMaxBackground) {
    raiseError(err::kIllegalFunctionCall);
  }
  attribute_ = colourAttribute(foreground, background);
}

void Screen::placeCursor(int row, int column) {
  if (!validPlace(row, column, kScreenColumns)) raiseError(err::kIllegalFunctionCall);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Screen::moveCursor(int row, int column) {
  if (!validPlace(row, column, kPendingColumn)) raiseError(err::kIllegalFunctionCall);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Screen::putCharacter(int row, int column, std::uint8_t character) {
  if (!validPlace(row, column, kScreenColumns)) raiseError(err::kIllegalFunctionCall);
  at(row, column) = Cell{character, attribute_};
}

void Screen::scrollUp() {
  // Copies rows 2 to 24 up into rows 1 to 23; row 25 is never read or written here.
  for (int row = 1; row < kLastScrollingRow; ++row) {
    cells_[static_cast<std::size_t>(row - 1)] = cells_[static_cast<std::size_t>(row)];
  }
  cells_[kLastScrollingRow - 1].fill(Cell{kBlank, attribute_});
  ++scrolls_;
}

void Screen::lineEnd() {
  cursorColumn_ = 1;
  // A cursor on row 25 is pulled up to 24 before the scroll, so that a line end never leaves it on
  // row 25.
  if (cursorRow_ >= kLastScrollingRow) {
    // From row 25 as from row 24: the cursor never lands on the row below the region.
    cursorRow_ = kLastScrollingRow;
    scrollUp();
  } else {
    ++cursorRow_;
  }
}

void Screen::writeGlyph(std::uint8_t character) {
  // A glyph in column 80 moves the cursor to 81 without changing row; only the next glyph first
  // makes the line end.
  if (cursorColumn_ == kPendingColumn) lineEnd();
  at(cursorRow_, cursorColumn_) = Cell{character, attribute_};
  ++cursorColumn_;
}

void Screen::writeCharacter(std::uint8_t character) {
  switch (character) {
    case kBell:
      ++bells_;
      return;
    case kTab:
      // A do-while writes at least one blank. From column 9 it writes 8 blanks and stops at 17.
      // From column 80 it writes one blank and stops pending at 81, since (81 - 1) % 8 is 0.
      do {
        writeGlyph(kBlank);
      } while ((cursorColumn_ - 1) % kTabWidth != 0);
      return;
    case kLineFeed:
    case kCarriageReturn:
      lineEnd();
      return;
    case kHomeCursor:
      cursorRow_ = 1;
      cursorColumn_ = 1;
      return;
    case kFormFeed:
      clearScreen();
      return;
    case kCursorRight:
      // The pending column counts as column 80 here.
      if (cursorColumn_ < kScreenColumns) {
        ++cursorColumn_;
      } else if (cursorRow_ < kLastScrollingRow) {
        ++cursorRow_;
        cursorColumn_ = 1;
      }
      return;
    case kCursorLeft:
      if (cursorColumn_ > 1) {
        --cursorColumn_;
      } else if (cursorRow_ >= 2 && cursorRow_ <= kLastScrollingRow) {
        --cursorRow_;
        cursorColumn_ = kScreenColumns;
      }
      return;
    case kCursorUp:
      if (cursorRow_ >= 2 && cursorRow_ <= kLastScrollingRow) --cursorRow_;
      return;
    case kCursorDown:
      if (cursorRow_ < kLastScrollingRow) ++cursorRow_;
      return;
    default:
      writeGlyph(character);
  }
}

// An item that does not fit in what is left of the row starts on the next one,
// unless it starts a row anyway (then it wraps).
void Screen::writeItem(std::string_view item) {
  // Example: column 75 leaves 80 - 74 = 6 cells, so a 10-character item starts on the next row.
  // The pending column leaves 0, so any non-empty item moves down, while an empty one stays.
  std::size_t room = static_cast<std::size_t>(kScreenColumns - (cursorColumn_ - 1));
  if (item.size() > room && cursorColumn_ != 1) lineEnd();
  for (char c : item) writeCharacter(static_cast<std::uint8_t>(c));
}

void Screen::printText(std::string_view text) { writeItem(text); }

void Screen::printLine(std::string_view text) {
  writeItem(text);
  lineEnd();
}

void Screen::printCentred(int row, std::string_view text) {
  // Computed wide so that a huge text gives a negative column, not a wrapped one.
  std::int64_t length = static_cast<std::int64_t>(text.size());
  // Example: a length of 9 gives 41 - 5 = 36, and 80 gives column 1. A length of 81 gives 0, which
  // raises before the cursor moves; the row is checked afterwards by placeCursor.
  std::int64_t column = 41 - (length + 1) / 2;
  if (column < 1) raiseError(err::kIllegalFunctionCall);
  placeCursor(row, static_cast<int>(column));
  printText(text);
}

}  // namespace kesmaint
