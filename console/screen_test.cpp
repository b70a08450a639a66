#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "common/fatal_error.h"
#include "tests/support/test_support.h"

namespace kesmaint {
namespace {

// The characters of `length` cells of a row from `column` on.
std::string cells(const Screen& screen, int row, int column, int length) {
  return screen.rowText(row).substr(static_cast<std::size_t>(column - 1),
                                    static_cast<std::size_t>(length));
}

// Rows 1 to 25 each filled with its own letter, so moved rows can be told apart.
void fillRowsWithLetters(Screen& screen) {
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.placeCursor(row, 1);
    screen.printText(std::string(80, static_cast<char>('A' + row - 1)));
  }
}

// A character written in column 80 leaves the cursor pending in column 81 on the same
// row; only the next character moves to the next row.
TEST(ScreenTest, PendingColumnAfterColumn80) {
  Screen screen;
  screen.placeCursor(3, 79);
  screen.writeCharacter('x');
  screen.writeCharacter('y');
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), kPendingColumn);
  EXPECT_EQ(cells(screen, 3, 79, 2), "xy");
  EXPECT_EQ(cells(screen, 4, 1, 1), " ");
  screen.writeCharacter('z');
  EXPECT_EQ(cells(screen, 4, 1, 1), "z");
  EXPECT_EQ(screen.cursorRow(), 4);
  EXPECT_EQ(screen.cursorColumn(), 2);
}

// Every control character of the writing table, from a few starting places,
// including the edges of the scrolling region and the pending column.
TEST(ScreenTest, ControlCharacters) {
  struct Case {
    const char* what;
    int row, column;
    std::uint8_t code;
    int wantRow, wantColumn;
    std::string wantCells;  // from the starting cell on
  };
  const Case cases[] = {
      {"bell does not move", 5, 10, 7, 5, 10, ""},
      // Tab: blanks up to the next column 8k + 1, always at least one.
      {"tab from 1", 5, 1, 9, 5, 9, "        "},
      {"tab from 8", 5, 8, 9, 5, 9, " "},
      {"tab from 9 writes a whole stop", 5, 9, 9, 5, 17, "        "},
      {"tab from 80 stops pending", 5, 80, 9, 5, 81, " "},
      {"line feed", 5, 40, 10, 6, 1, ""},
      {"carriage return", 5, 40, 13, 6, 1, ""},
      {"home", 12, 40, 11, 1, 1, ""},
      {"right", 5, 10, 28, 5, 11, ""},
      {"right from 80 wraps", 5, 80, 28, 6, 1, ""},
      {"right from 80 on 23", 23, 80, 28, 24, 1, ""},
      {"right from 80 on 24 stays", 24, 80, 28, 24, 80, ""},
      {"right from 80 on 25 stays", 25, 80, 28, 25, 80, ""},
      {"right from pending", 5, 81, 28, 6, 1, ""},
      {"left", 5, 10, 29, 5, 9, ""},
      {"left from 1 wraps up", 5, 1, 29, 4, 80, ""},
      {"left from 1 on 2", 2, 1, 29, 1, 80, ""},
      {"left from 1 on 24", 24, 1, 29, 23, 80, ""},
      {"left from 1 on 1 stays", 1, 1, 29, 1, 1, ""},
      {"left from 1 on 25 stays", 25, 1, 29, 25, 1, ""},
      {"up", 5, 10, 30, 4, 10, ""},
      {"up from 24", 24, 10, 30, 23, 10, ""},
      {"up from 1 stays", 1, 10, 30, 1, 10, ""},
      {"up from 25 stays", 25, 10, 30, 25, 10, ""},
      {"down", 5, 10, 31, 6, 10, ""},
      {"down from 23", 23, 10, 31, 24, 10, ""},
      {"down from 24 stays", 24, 10, 31, 24, 10, ""},
      {"down from 25 stays", 25, 10, 31, 25, 10, ""},
      // The other codes below 32 are shown as symbols.
      {"code 1 is a symbol", 5, 10, 1, 5, 11, "\x01"},
      {"code 27 is a symbol", 5, 10, 27, 5, 11, "\x1b"},
      {"code 8 is a symbol", 5, 10, 8, 5, 11, "\x08"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen;
    fillRowsWithLetters(screen);
    if (c.column == kPendingColumn) {
      screen.placeCursor(c.row, 80);
      screen.writeCharacter('*');
    } else {
      screen.placeCursor(c.row, c.column);
    }
    Screen before = screen;
    screen.writeCharacter(c.code);
    EXPECT_EQ(screen.cursorRow(), c.wantRow);
    EXPECT_EQ(screen.cursorColumn(), c.wantColumn);
    EXPECT_EQ(screen.scrollCount(), 0u);
    if (!c.wantCells.empty()) {
      EXPECT_EQ(cells(screen, c.row, c.column, static_cast<int>(c.wantCells.size())),
                c.wantCells);
    } else {
      for (int row = 1; row <= kScreenRows; ++row) {
        EXPECT_EQ(screen.rowText(row), before.rowText(row)) << "row " << row;
      }
    }
    EXPECT_EQ(screen.takeBells(), c.code == 7 ? 1 : 0);
  }
}

// From the pending column the first blank of a tab goes to the next row.
TEST(ScreenTest, TabFromPendingColumn) {
  Screen screen;
  fillRowsWithLetters(screen);
  screen.placeCursor(5, 80);
  screen.writeCharacter('*');
  screen.writeCharacter('\t');
  EXPECT_EQ(screen.rowText(6), std::string(8, ' ') + std::string(72, 'F'));
  EXPECT_EQ(screen.cursorRow(), 6);
  EXPECT_EQ(screen.cursorColumn(), 9);
}

TEST(ScreenTest, BellsAreCountedUntilTaken) {
  Screen screen;
  screen.printText("a\ab\a\a");
  EXPECT_EQ(screen.rowText(1).substr(0, 3), "ab ");
  EXPECT_EQ(screen.takeBells(), 3);
  EXPECT_EQ(screen.takeBells(), 0);
}

// Code 12 clears in the current colour and homes the cursor.
TEST(ScreenTest, FormFeedClears) {
  Screen screen;
  fillRowsWithLetters(screen);
  screen.setColour(14, 1);
  screen.placeCursor(10, 10);
  screen.writeCharacter(12);
  EXPECT_EQ(screen.rowText(25), std::string(80, ' '));
  EXPECT_EQ(screen.cell(25, 80).attribute, 0x1E);
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

// A line end on row 24 or 25 scrolls rows 1 to 24 and never touches row 25; the new
// row 24 is blank in the current colour and the cursor stays on row 24.
TEST(ScreenTest, LineEndScrollsRowsOneToTwentyFour) {
  for (int row : {24, 25}) {
    SCOPED_TRACE(row);
    Screen screen;
    fillRowsWithLetters(screen);
    screen.setColour(15, 4);
    screen.placeCursor(row, 30);
    screen.lineEnd();
    EXPECT_EQ(screen.rowText(1), std::string(80, 'B'));
    EXPECT_EQ(screen.rowText(23), std::string(80, 'X'));
    EXPECT_EQ(screen.rowText(24), std::string(80, ' '));
    EXPECT_EQ(screen.cell(24, 1).attribute, 0x4F);
    EXPECT_EQ(screen.rowText(25), std::string(80, 'Y'));
    EXPECT_EQ(screen.cell(25, 1).attribute, 0x07);
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(screen.scrollCount(), 1u);
  }
  Screen screen;
  screen.placeCursor(23, 5);
  screen.lineEnd();
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.scrollCount(), 0u);
}

// printLine on row 25 writes there, then scrolls rows 1 to 24 and leaves the
// cursor at the start of row 24.
TEST(ScreenTest, PrintLineOnRow25) {
  Screen screen;
  fillRowsWithLetters(screen);
  screen.placeCursor(25, 1);
  screen.printLine("TAIL");
  EXPECT_EQ(screen.rowText(25), "TAIL" + std::string(76, 'Y'));
  EXPECT_EQ(screen.rowText(1), std::string(80, 'B'));
  EXPECT_EQ(screen.rowText(24), std::string(80, ' '));
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

// The fit rule: an item longer than what is left of the row starts on the next row,
// unless the cursor is in column 1; the pending column leaves no room.
TEST(ScreenTest, FitRule) {
  struct Case {
    const char* what;
    int row, column;  // 81: pending after writing in column 80
    int length;
    int firstRow, firstColumn;  // where the item's first character lands
    int endRow, endColumn;
  };
  const Case cases[] = {
      {"does not fit: next row", 5, 75, 10, 6, 1, 6, 11},
      {"fits exactly", 5, 71, 10, 5, 71, 5, 81},
      {"long item from column 1 wraps", 5, 1, 100, 5, 1, 6, 21},
      {"whole row from column 1", 5, 1, 80, 5, 1, 5, 81},
      {"one character when pending", 5, 81, 1, 6, 1, 6, 2},
      {"empty item when pending stays", 5, 81, 0, 5, 81, 5, 81},
      {"does not fit on row 24: scrolls", 24, 75, 10, 24, 1, 24, 11},
      {"does not fit on row 25: to row 24", 25, 75, 10, 24, 1, 24, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen;
    if (c.column == kPendingColumn) {
      screen.placeCursor(c.row, 80);
      screen.writeCharacter('*');
    } else {
      screen.placeCursor(c.row, c.column);
    }
    std::string item;
    for (int i = 0; i < c.length; ++i) item.push_back(static_cast<char>('a' + i % 26));
    screen.printText(item);
    EXPECT_EQ(screen.cursorRow(), c.endRow);
    EXPECT_EQ(screen.cursorColumn(), c.endColumn);
    if (c.length > 0) {
      EXPECT_EQ(cells(screen, c.firstRow, c.firstColumn, 1), "a");
    }
  }
}

TEST(ScreenTest, LongItemContinuesOnFollowingRows) {
  Screen screen;
  screen.placeCursor(5, 1);
  screen.printText(std::string(80, 'x') + std::string(20, 'y'));
  EXPECT_EQ(screen.rowText(5), std::string(80, 'x'));
  EXPECT_EQ(screen.rowText(6), std::string(20, 'y') + std::string(60, ' '));
}

// printLine after an item that ended in column 80 goes down one row, not two.
TEST(ScreenTest, PrintLineAfterFullRowMovesOnce) {
  Screen screen;
  screen.placeCursor(5, 1);
  screen.printLine(std::string(80, 'x'));
  EXPECT_EQ(screen.cursorRow(), 6);
  EXPECT_EQ(screen.cursorColumn(), 1);
  screen.printText(std::string(80, 'y'));
  screen.printLine("");
  EXPECT_EQ(screen.cursorRow(), 7);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

// Column 41 - (L + 1) div 2; the text never wraps, and past 80 characters it is refused
// before anything is drawn.
TEST(ScreenTest, PrintCentred) {
  struct Case {
    int length;
    int column;
  };
  const Case cases[] = {{0, 41}, {1, 40}, {9, 36}, {25, 28}, {79, 1}, {80, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Screen screen;
    screen.printCentred(7, std::string(static_cast<std::size_t>(c.length), '#'));
    std::string want = std::string(static_cast<std::size_t>(c.column - 1), ' ') +
                       std::string(static_cast<std::size_t>(c.length), '#');
    want.resize(80, ' ');
    EXPECT_EQ(screen.rowText(7), want);
    EXPECT_EQ(screen.cursorRow(), 7);
    EXPECT_EQ(screen.cursorColumn(), c.column + c.length);
  }
  for (std::size_t length : {81u, 82u, 83u, 1000u}) {
    SCOPED_TRACE(length);
    Screen screen;
    screen.placeCursor(3, 3);
    EXPECT_TRUE(raisesError(err::kIllegalFunctionCall,
                            [&] { screen.printCentred(7, std::string(length, '#')); }));
    EXPECT_EQ(screen.rowText(7), std::string(80, ' '));
    EXPECT_EQ(screen.cursorRow(), 3);
    EXPECT_EQ(screen.cursorColumn(), 3);
  }
  Screen screen;
  EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [&] { screen.printCentred(26, "x"); }));
  EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [&] { screen.printCentred(0, "x"); }));
}

// An 80-character centred text leaves the cursor pending: a bare line end then moves
// one row down.
TEST(ScreenTest, PrintCentredFullRowThenLineEnd) {
  Screen screen;
  screen.printCentred(10, std::string(80, '='));
  EXPECT_EQ(screen.cursorColumn(), kPendingColumn);
  screen.printLine("");
  EXPECT_EQ(screen.cursorRow(), 11);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(ScreenTest, PlaceCursorRange) {
  Screen screen;
  screen.placeCursor(25, 1);
  EXPECT_EQ(screen.cursorRow(), 25);
  screen.placeCursor(1, 80);
  EXPECT_EQ(screen.cursorColumn(), 80);
  struct Place {
    int row, column;
  };
  for (Place bad : {Place{26, 1}, Place{0, 1}, Place{1, 0}, Place{1, 81}, Place{-1, -1}}) {
    SCOPED_TRACE(testing::Message() << bad.row << "," << bad.column);
    Screen s;
    s.placeCursor(4, 4);
    EXPECT_TRUE(
        raisesError(err::kIllegalFunctionCall, [&] { s.placeCursor(bad.row, bad.column); }));
    EXPECT_EQ(s.cursorRow(), 4);
    EXPECT_EQ(s.cursorColumn(), 4);
  }
}

// The attribute of each colour pair, and the pairs refused.
TEST(ScreenTest, SetColour) {
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  const Case cases[] = {
      {7, 0, 0x07},   {15, 4, 0x4F}, {0, 7, 0x70},
      {15, 9, 0x1F},  // backgrounds 8 to 15 show as 0 to 7: 15 on 1
      {16, 0, 0x80},  // foregrounds 16 to 31 blink
      {30, 2, 0xAE},  {31, 15, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.foreground << " on " << c.background);
    Screen screen;
    screen.setColour(c.foreground, c.background);
    EXPECT_EQ(screen.attribute(), c.attribute);
    screen.printText("x");
    EXPECT_EQ(screen.cell(1, 1).attribute, c.attribute);
    EXPECT_EQ(screen.cell(1, 2).attribute, 0x07);  // cells already there keep theirs
  }
  struct Bad {
    int foreground, background;
  };
  for (Bad bad : {Bad{32, 0}, Bad{0, 16}, Bad{-1, 0}, Bad{0, -1}}) {
    SCOPED_TRACE(testing::Message() << bad.foreground << " on " << bad.background);
    Screen screen;
    screen.setColour(14, 1);
    EXPECT_TRUE(raisesError(err::kIllegalFunctionCall,
                            [&] { screen.setColour(bad.foreground, bad.background); }));
    EXPECT_EQ(screen.attribute(), 0x1E);
  }
}

// The whole screen, row 25 included, takes the current colour.
TEST(ScreenTest, ClearScreenPaintsEveryRow) {
  Screen screen;
  fillRowsWithLetters(screen);
  screen.setColour(15, 4);
  screen.clearScreen();
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(screen.rowText(row), std::string(80, ' '));
    EXPECT_EQ(screen.cell(row, 1).attribute, 0x4F);
    EXPECT_EQ(screen.cell(row, 80).attribute, 0x4F);
  }
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

// A new screen is blank in 7 on 0 with the cursor home.
TEST(ScreenTest, StartsBlankInGreyOnBlack) {
  Screen screen;
  EXPECT_EQ(screen.cell(25, 80), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.attribute(), 0x07);
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

}  // namespace
}  // namespace kesmaint
