#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kesmaint {
namespace {

const Key kHomeKey{0, scan::kHome};
const Key kEndKey{0, scan::kEnd};
const Key kLeftKey{0, scan::kLeft};
const Key kRightKey{0, scan::kRight};
const Key kUpKey{0, scan::kUp};
const Key kDownKey{0, scan::kDown};
const Key kInsKey{0, scan::kInsert};
const Key kDelKey{0, scan::kDelete};
const Key kCtrlLeftKey{0, scan::kCtrlLeft};
const Key kCtrlRightKey{0, scan::kCtrlRight};
const Key kCtrlEndKey{0, scan::kCtrlEnd};
const Key kCtrlHomeKey{0, scan::kCtrlHome};
const Key kCtrlPgDnKey{0, scan::kCtrlPageDown};
const Key kCtrlPgUpKey{0, scan::kCtrlPageUp};
const Key kPgUpKey{0, scan::kPageUp};
const Key kPgDnKey{0, scan::kPageDown};
const Key kF1Key{0, scan::kF1};
const Key kF10Key{0, scan::kF1 + 9};
const Key kF11Key{0, scan::kF11};
const Key kF12Key{0, scan::kF12};
const Key kAltXKey{0, 45};
const Key kEnterKey{13, 0};

// A run of keys: the characters of a string, or one key. Implicit, so that a table
// row can mix typed text and extended keys.
struct Run {
  std::vector<Key> keys;
  Run(const char* typed) {
    for (const char* c = typed; *c != '\0'; ++c) {
      keys.push_back(Key{static_cast<std::uint8_t>(*c), 0});
    }
  }
  Run(Key key) : keys{key} {}
};

std::vector<Key> keys(std::initializer_list<Run> runs) {
  std::vector<Key> all;
  for (const Run& run : runs) all.insert(all.end(), run.keys.begin(), run.keys.end());
  return all;
}

LineEditor::Outcome feed(LineEditor& editor, const std::vector<Key>& sequence) {
  LineEditor::Outcome outcome = LineEditor::Outcome::kEditing;
  for (Key key : sequence) outcome = editor.applyKey(key);
  return outcome;
}

std::string cells(const Screen& screen, int row, int column, int length) {
  return screen.rowText(row).substr(static_cast<std::size_t>(column - 1),
                                    static_cast<std::size_t>(length));
}

// Every entry of the key table: the keys typed, then the text, the edit position, the
// insert flag and the bells that follow.
TEST(LineEditorTest, KeyTable) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::string text;
    std::size_t position;
    bool insert;
    int bells;
  };
  const Case cases[] = {
      // Typing: overwrite by default, insert after Ins or Ctrl+R.
      {"typing appends", keys({"abc"}), "abc", 3, false, 0},
      {"control codes typed as characters",
       keys({"\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"}),
       "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", 11, false, 0},
      {"codes 128 to 255", keys({"\x80\xff"}), "\x80\xff", 2, false, 0},
      {"overwrite", keys({"abc", kHomeKey, "X"}), "Xbc", 1, false, 0},
      {"insert", keys({"abc", kHomeKey, kInsKey, "X"}), "Xabc", 1, true, 0},
      {"Ctrl+R", keys({"abc", kHomeKey, "\x12X"}), "Xabc", 1, true, 0},
      {"Ins twice", keys({"abc", kHomeKey, kInsKey, kInsKey, "X"}), "Xbc", 1, false, 0},
      // Backspace.
      {"backspace at the end", keys({"abc\b"}), "ab", 2, false, 0},
      {"backspace in the middle", keys({"abc", kLeftKey, "\b"}), "ac", 1, false, 0},
      {"backspace at 0 deletes under", keys({"abc", kHomeKey, "\b"}), "bc", 0, false, 0},
      {"backspace on nothing", keys({"\b"}), "", 0, false, 0},
      {"backspace keeps insert", keys({kInsKey, "ab\b"}), "a", 1, true, 0},
      // Del.
      {"del", keys({"abc", kHomeKey, kDelKey}), "bc", 0, false, 0},
      {"del at the end", keys({"abc", kDelKey}), "abc", 3, false, 0},
      {"del keeps insert", keys({"abc", kHomeKey, kInsKey, kDelKey}), "bc", 0, true, 0},
      // Left and right.
      {"left", keys({"abc", kLeftKey}), "abc", 2, false, 0},
      {"left stops at 0", keys({"a", kLeftKey, kLeftKey}), "a", 0, false, 0},
      {"Ctrl+]", keys({"abc\x1d"}), "abc", 2, false, 0},
      {"left ends insert", keys({kInsKey, "abc", kLeftKey}), "abc", 2, false, 0},
      {"right", keys({"abc", kHomeKey, kRightKey}), "abc", 1, false, 0},
      {"right at the end types a blank", keys({"abc", kRightKey}), "abc ", 4, false, 0},
      {"Ctrl+\\", keys({"abc", kHomeKey, "\x1c"}), "abc", 1, false, 0},
      {"right ends insert", keys({"abc", kHomeKey, kInsKey, kRightKey}), "abc", 1, false, 0},
      // Home and End.
      {"home", keys({kInsKey, "abc", kHomeKey}), "abc", 0, false, 0},
      {"Ctrl+K", keys({"abc\x0b"}), "abc", 0, false, 0},
      {"end", keys({"abc", kHomeKey, kInsKey, kEndKey}), "abc", 3, false, 0},
      {"Ctrl+N", keys({"abc", kHomeKey, "\x0e"}), "abc", 3, false, 0},
      // Word moves: words are made of 0-9, A-Z and a-z only.
      {"word left", keys({"one two", kCtrlLeftKey}), "one two", 4, false, 0},
      {"word left over blanks", keys({"one two  ", kCtrlLeftKey}), "one two  ", 4, false, 0},
      {"word left twice", keys({"one two", kCtrlLeftKey, kCtrlLeftKey}), "one two", 0, false, 0},
      {"word left inside a word", keys({"one two", kLeftKey, kCtrlLeftKey}), "one two", 4, false, 0},
      {"Ctrl+B over punctuation", keys({"a,b;;c\x02\x02"}), "a,b;;c", 2, false, 0},
      {"word left ends insert", keys({kInsKey, "ab", kCtrlLeftKey}), "ab", 0, false, 0},
      {"word right", keys({"one two", kHomeKey, kCtrlRightKey}), "one two", 4, false, 0},
      {"word right inside a word", keys({"one two", kHomeKey, kRightKey, kCtrlRightKey}),
       "one two", 4, false, 0},
      {"word right to the end", keys({"one two", kHomeKey, kCtrlRightKey, kCtrlRightKey}),
       "one two", 7, false, 0},
      {"Ctrl+F over punctuation", keys({"a, b", kHomeKey, "\x06"}), "a, b", 3, false, 0},
      // Deleting to the end and the whole line.
      {"Ctrl+End", keys({"abcdef", kHomeKey, kRightKey, kRightKey, kCtrlEndKey}), "ab", 2,
       false, 0},
      {"Ctrl+E ends insert", keys({"abcdef", kHomeKey, kInsKey, "\x05"}), "", 0, false, 0},
      {"Esc", keys({kInsKey, "abc", kLeftKey, kInsKey, "\x1b"}), "", 0, false, 0},
      {"Ctrl+U", keys({"abc\x15"}), "", 0, false, 0},
      // Tab: blanks to the next multiple of 8, typed like characters.
      {"tab from 0", keys({"\t"}), "        ", 8, false, 0},
      {"tab from 3", keys({"abc\t"}), "abc     ", 8, false, 0},
      {"tab from 8", keys({"abcdefgh\t"}), "abcdefgh        ", 16, false, 0},
      {"tab overwrites", keys({"abcdefghij", kHomeKey, "\t"}), "        ij", 8, false, 0},
      {"tab inserts", keys({"ab", kHomeKey, kInsKey, "\t"}), "        ab", 8, true, 0},
      // Keys that do nothing.
      {"Ctrl+J ends insert", keys({kInsKey, "ab\n"}), "ab", 2, false, 0},
      {"Ctrl+T keeps insert", keys({kInsKey, "ab\x14"}), "ab", 2, true, 0},
      {"function keys", keys({kInsKey, "ab", kF1Key, kF10Key, kF11Key, kF12Key}), "ab", 2,
       true, 0},
      // Keys that only ring the bell.
      {"bell keys",
       keys({kInsKey, "ab", kUpKey, kDownKey, kCtrlHomeKey, kCtrlPgDnKey, kCtrlPgUpKey, kPgUpKey,
             kPgDnKey, kAltXKey, "\x07\x0c\x1e\x1f"}),
       "ab", 2, true, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen;
    LineEditor editor(screen);
    EXPECT_EQ(feed(editor, c.keys), LineEditor::Outcome::kEditing);
    EXPECT_EQ(editor.text(), c.text);
    EXPECT_EQ(editor.editPosition(), c.position);
    EXPECT_EQ(editor.insertMode(), c.insert);
    EXPECT_EQ(editor.takeBells(), c.bells);
    // What is shown is the text, with the cursor at the edit position.
    std::string shown = c.text;
    shown.resize(80, ' ');
    EXPECT_EQ(screen.rowText(1), shown);
    EXPECT_EQ(screen.cursorColumn(), 1 + static_cast<int>(c.position));
  }
}

// Enter ends the entry with a line end from the cursor's row and clears insert;
// Ctrl+C and Ctrl+Break ask for a break and change nothing.
TEST(LineEditorTest, EnterAndBreak) {
  Screen screen;
  screen.placeCursor(5, 10);
  LineEditor editor(screen);
  feed(editor, keys({"a, \"b\" ", kHomeKey, kInsKey}));
  EXPECT_EQ(editor.applyKey(Key{3, 0}), LineEditor::Outcome::kBreak);
  EXPECT_EQ(editor.applyKey(Key{0, scan::kCtrlBreak}), LineEditor::Outcome::kBreak);
  EXPECT_EQ(editor.text(), "a, \"b\" ");
  EXPECT_EQ(editor.applyKey(kEnterKey), LineEditor::Outcome::kEntered);
  EXPECT_EQ(editor.text(), "a, \"b\" ");
  EXPECT_FALSE(editor.insertMode());
  EXPECT_EQ(screen.cursorRow(), 6);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

// The line holds 255 characters; the next one is refused with the bell, also in
// insert mode, by Right at the end and by Tab (one bell). Overwriting still works.
TEST(LineEditorTest, FullLine) {
  Screen screen;
  LineEditor editor(screen);
  const std::string full(255, 'x');
  feed(editor, keys({full.c_str()}));
  EXPECT_EQ(editor.takeBells(), 0);
  editor.applyKey(Key{'y', 0});
  EXPECT_EQ(editor.text(), full);
  EXPECT_EQ(editor.editPosition(), 255u);
  EXPECT_EQ(editor.takeBells(), 1);
  feed(editor, keys({kRightKey}));
  EXPECT_EQ(editor.takeBells(), 1);
  feed(editor, keys({"\t"}));
  EXPECT_EQ(editor.takeBells(), 1);
  feed(editor, keys({kHomeKey, kInsKey, "z"}));
  EXPECT_EQ(editor.text(), full);
  EXPECT_EQ(editor.takeBells(), 1);
  feed(editor, keys({kInsKey, "z"}));
  EXPECT_EQ(editor.text(), "z" + full.substr(1));
  EXPECT_EQ(editor.takeBells(), 0);
  EXPECT_EQ(editor.text().size(), kMaxLineLength);
}

// The text is shown from the start cell in the current colour; cells of removed
// characters are blanked in that colour and the rest of the row is left alone.
TEST(LineEditorTest, ShowsTextFromStartCell) {
  Screen screen;
  screen.printText("Name: ");
  screen.placeCursor(1, 30);
  screen.printText("|");
  screen.placeCursor(1, 7);
  screen.setColour(15, 1);
  LineEditor editor(screen);
  feed(editor, keys({"abcd"}));
  EXPECT_EQ(cells(screen, 1, 1, 30), "Name: abcd" + std::string(19, ' ') + "|");
  EXPECT_EQ(screen.cell(1, 7).attribute, 0x1F);
  EXPECT_EQ(screen.cell(1, 6).attribute, 0x07);
  EXPECT_EQ(screen.cursorColumn(), 11);
  feed(editor, keys({kHomeKey, kRightKey, kDelKey}));
  EXPECT_EQ(cells(screen, 1, 1, 11), "Name: acd  ");
  EXPECT_EQ(screen.cell(1, 10).attribute, 0x1F);
  EXPECT_EQ(screen.cursorColumn(), 8);
  feed(editor, keys({"\x1b"}));
  EXPECT_EQ(cells(screen, 1, 1, 30), "Name: " + std::string(23, ' ') + "|");
  EXPECT_EQ(screen.cursorColumn(), 7);
}

// Past column 80 the text wraps onto the next row; a text ending in column 80 leaves
// the cursor pending, and Enter then goes down one row only.
TEST(LineEditorTest, WrapsPastColumn80) {
  Screen screen;
  screen.placeCursor(5, 75);
  LineEditor editor(screen);
  feed(editor, keys({"abcdefghij"}));
  EXPECT_EQ(cells(screen, 5, 75, 6), "abcdef");
  EXPECT_EQ(cells(screen, 6, 1, 5), "ghij ");
  EXPECT_EQ(screen.cursorRow(), 6);
  EXPECT_EQ(screen.cursorColumn(), 5);
  feed(editor, keys({kLeftKey, kLeftKey, kLeftKey, kLeftKey, kLeftKey}));
  EXPECT_EQ(screen.cursorRow(), 5);
  EXPECT_EQ(screen.cursorColumn(), 80);
  feed(editor, keys({kCtrlEndKey}));
  EXPECT_EQ(cells(screen, 5, 75, 6), "abcde ");
  EXPECT_EQ(cells(screen, 6, 1, 5), "     ");

  Screen exact;
  exact.placeCursor(5, 71);
  LineEditor fits(exact);
  feed(fits, keys({"abcdefghij"}));
  EXPECT_EQ(exact.cursorRow(), 5);
  EXPECT_EQ(exact.cursorColumn(), kPendingColumn);
  EXPECT_EQ(fits.applyKey(kEnterKey), LineEditor::Outcome::kEntered);
  EXPECT_EQ(exact.cursorRow(), 6);
  EXPECT_EQ(exact.cursorColumn(), 1);
}

// Wrapping from row 24 scrolls rows 1 to 24; the start cell moves up with them and
// row 25 stays as it was. Deleting and typing again then needs no more scrolling.
TEST(LineEditorTest, ScrollsOnRow24) {
  Screen screen;
  screen.placeCursor(25, 1);
  screen.printText("status");
  screen.placeCursor(24, 1);
  screen.printText("Prompt:");
  screen.placeCursor(24, 75);
  LineEditor editor(screen);
  feed(editor, keys({"abcdefghij"}));
  EXPECT_EQ(screen.scrollCount(), 1u);
  EXPECT_EQ(editor.startRow(), 23);
  EXPECT_EQ(editor.startColumn(), 75);
  EXPECT_EQ(cells(screen, 23, 1, 7), "Prompt:");
  EXPECT_EQ(cells(screen, 23, 75, 6), "abcdef");
  EXPECT_EQ(cells(screen, 24, 1, 5), "ghij ");
  EXPECT_EQ(cells(screen, 25, 1, 7), "status ");
  feed(editor, keys({kHomeKey}));
  EXPECT_EQ(screen.cursorRow(), 23);
  EXPECT_EQ(screen.cursorColumn(), 75);
  feed(editor, keys({"\x1b"}));
  EXPECT_EQ(cells(screen, 23, 75, 6), "      ");
  EXPECT_EQ(cells(screen, 24, 1, 4), "    ");
  feed(editor, keys({"0123456789"}));
  EXPECT_EQ(screen.scrollCount(), 1u);
  EXPECT_EQ(cells(screen, 23, 75, 6), "012345");
  EXPECT_EQ(cells(screen, 24, 1, 4), "6789");
  // Enter on row 24 scrolls once more.
  EXPECT_EQ(editor.applyKey(kEnterKey), LineEditor::Outcome::kEntered);
  EXPECT_EQ(screen.scrollCount(), 2u);
  EXPECT_EQ(cells(screen, 23, 1, 4), "6789");
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(cells(screen, 25, 1, 6), "status");
}

// A long line keeps its place over several scrolls: every row of it moves up.
TEST(LineEditorTest, FullLineOverSeveralRows) {
  Screen screen;
  screen.placeCursor(23, 41);
  LineEditor editor(screen);
  std::string line;
  for (int i = 0; i < 255; ++i) line.push_back(static_cast<char>('a' + i % 26));
  feed(editor, keys({line.c_str()}));
  // 40 characters on the start row, then 80, 80 and 55: two scrolls.
  EXPECT_EQ(screen.scrollCount(), 2u);
  EXPECT_EQ(editor.startRow(), 21);
  EXPECT_EQ(cells(screen, 21, 41, 40), line.substr(0, 40));
  EXPECT_EQ(screen.rowText(22), line.substr(40, 80));
  EXPECT_EQ(screen.rowText(23), line.substr(120, 80));
  EXPECT_EQ(cells(screen, 24, 1, 56), line.substr(200, 55) + " ");
  feed(editor, keys({kHomeKey, kDelKey}));
  EXPECT_EQ(cells(screen, 21, 41, 40), line.substr(1, 40));
  EXPECT_EQ(cells(screen, 24, 1, 56), line.substr(201, 54) + "  ");
  EXPECT_EQ(screen.cursorRow(), 21);
  EXPECT_EQ(screen.cursorColumn(), 41);
}

// An entry that starts in the pending column shows its first character on the next row.
TEST(LineEditorTest, StartInPendingColumn) {
  Screen screen;
  screen.placeCursor(3, 80);
  screen.printText(":");
  LineEditor editor(screen);
  feed(editor, keys({"ab"}));
  EXPECT_EQ(cells(screen, 3, 80, 1), ":");
  EXPECT_EQ(cells(screen, 4, 1, 2), "ab");
  feed(editor, keys({kHomeKey}));
  EXPECT_EQ(screen.cursorRow(), 4);
  EXPECT_EQ(screen.cursorColumn(), 1);
  feed(editor, keys({"\x1b"}));
  EXPECT_EQ(cells(screen, 4, 1, 2), "  ");
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), kPendingColumn);
}

}  // namespace
}  // namespace kesmaint
