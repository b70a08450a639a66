// The terminal's size: too small to show the screen at start, just large enough,
// and changed while the program runs.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/tmux_testutil.h"

namespace kesmaint::e2e {
namespace {

constexpr const char* kMenuPrompt = "Enter Your Choice: ";

// Expects rows 1 to `rows` of `shown` to match `expected` cell for cell, colours included.
void expectSameRows(const ScreenCells& shown, const ScreenCells& expected, int rows) {
  for (int row = 1; row <= rows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const auto& want = expected.at(static_cast<std::size_t>(row - 1));
    for (std::size_t c = 0; c < want.size(); ++c) {
      expectText(shown, row, static_cast<int>(c) + 1, want[c].text, want[c].foreground,
                 want[c].background);
    }
  }
}

// Fewer than 80 columns or 24 rows: one line on standard error, nothing drawn, the
// terminal left as it was, exit code 1.
TEST(TerminalSize, TooSmallEndsBeforeDrawing) {
  struct Case {
    int rows;
    int columns;
    std::string message;
  };
  const Case cases[] = {
      {25, 79, "kesmaint: the terminal is 79 columns by 25 rows; at least 80 by 24 are needed\n"},
      {23, 80, "kesmaint: the terminal is 80 columns by 23 rows; at least 80 by 24 are needed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    ScratchDir dir;
    dir.write("DOOR.CFG", "");
    const ScratchDir errors;
    const std::string errorFile = (errors.path() / "stderr").string();
    TmuxSession session(dir.path(), "DOOR.CFG 2>'" + errorFile + "'", c.rows, c.columns);
    ASSERT_EQ(session.waitForExit(), 1);
    EXPECT_EQ(errors.read("stderr"), c.message);
    for (const std::string& row : session.rows()) {
      EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << row;
    }
    EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
  }
}

// 80 by 24 is enough: the same menu as on 25 rows, row 25 (always blank there)
// simply not shown.
TEST(TerminalSize, TwentyFourRowsShowTheMenu) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  TmuxSession full(dir.path(), "DOOR.CFG");
  TmuxSession compact(dir.path(), "DOOR.CFG", 24, 80);
  ASSERT_TRUE(full.waitForText(kMenuPrompt));
  ASSERT_TRUE(compact.waitForText(kMenuPrompt));
  const ScreenCells expected = full.screen();
  const ScreenCells shown = compact.screen();
  ASSERT_EQ(shown.size(), 24u);
  expectSameRows(shown, expected, 24);
  expectBlankRow(expected, 25);
  EXPECT_EQ(compact.cursorRow(), 13);
  EXPECT_EQ(compact.cursorColumn(), 49);
  compact.type("X");
  compact.key("Enter");
  EXPECT_EQ(compact.waitForExit(), 0);
  EXPECT_EQ(compact.sttyAfter(), compact.sttyBefore());
}

// Shrinking the window and giving it back its size while an answer is being typed:
// the whole screen comes back as it was, the typing included, and the entry goes on.
TEST(TerminalSize, ResizeRedrawsTheScreen) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  dir.write("KESMER.MNU", "Pets,X1\r\n");
  TmuxSession session(dir.path(), "DOOR.CFG");
  ASSERT_TRUE(session.waitForText(kMenuPrompt));
  session.type("2");
  ASSERT_TRUE(session.waitForText(std::string(kMenuPrompt) + "2"));
  const ScreenCells before = session.screen();

  session.resize(20, 60);
  ASSERT_TRUE(session.waitForText("(X) Exit to DOS"));
  // Typed while small: the echo must land where it belongs on the full screen.
  session.key("BSpace");
  session.type("2");
  session.resize(25, 80);
  // The footer on row 23 was outside the small window; it is drawn again.
  const std::string footer = rowText(before, 23);
  ASSERT_TRUE(session.waitForText(footer.substr(footer.find_first_not_of(' '), 20)));
  expectSameRows(session.screen(), before, 25);
  EXPECT_EQ(session.cursorRow(), 13);
  EXPECT_EQ(session.cursorColumn(), 50);

  session.key("Enter");
  EXPECT_TRUE(session.waitForText("( 1) Pets"));
}

}  // namespace
}  // namespace kesmaint::e2e
