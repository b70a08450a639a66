// The start-up and the main menu as an operator sees them in a real terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/tmux_testutil.h"

namespace kesmaint::e2e {
namespace {

constexpr const char* kPrompt = "Enter Your Choice: ";

struct Door {
  ScratchDir dir;
  Door() {
    dir.write("DOOR.CFG", "NODES=2\r\n");
    dir.write("KESMER.MNU", "Pets,X1\r\nTravel,X2\r\n");
  }
};

void expectColours(TmuxSession& session, int row, int column, int length, int foreground,
                   int background) {
  for (int c = column; c < column + length; ++c) {
    const ScreenCell cell = session.cell(row, c);
    EXPECT_EQ(cell.foreground, foreground) << "row " << row << " column " << c;
    EXPECT_EQ(cell.background, background) << "row " << row << " column " << c;
  }
}

// Every row, column and colour of the menu.
TEST(MainMenuScreen, DrawsEveryRowInItsColours) {
  Door door;
  TmuxSession session(door.dir.path(), "DOOR.CFG");
  ASSERT_TRUE(session.waitForText(kPrompt));
  const auto rows = session.rows();
  EXPECT_EQ(rows[0].substr(27, 25), " VELLORA  DOOR  SOFTWARE ");
  EXPECT_EQ(rows[2].substr(26, 27), " KESMER MAINTENANCE   v1.0 ");
  EXPECT_EQ(rows[4].substr(35, 9), " M E N U ");
  EXPECT_EQ(rows[7].substr(21, 37), "(1) Validate an Individual Kesmer    ");
  EXPECT_EQ(rows[8].substr(21, 37), "(2) Reset a SINGLE Kesmer - ALL Users");
  EXPECT_EQ(rows[9].substr(21, 37), "(3) Reset ALL Kesmers - ALL Users    ");
  EXPECT_EQ(rows[10].substr(21, 37), "(X) Exit to DOS                      ");
  EXPECT_EQ(rows[12].substr(29, 19), kPrompt);
  EXPECT_EQ(rows[22], "    Undo the last reset from the shell: kesmaint --undo <configuration file>    ");
  for (int row : {2, 4, 6, 7, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25}) {
    EXPECT_EQ(rows[static_cast<std::size_t>(row - 1)].find_first_not_of(' '), std::string::npos)
        << "row " << row << " is blank";
  }

  expectColours(session, 1, 28, 25, 15, 1);
  expectColours(session, 3, 27, 27, 15, 1);
  expectColours(session, 5, 36, 9, 15, 4);
  expectColours(session, 8, 22, 1, 14, 0);
  expectColours(session, 8, 23, 1, 15, 0);
  expectColours(session, 10, 23, 1, 15, 0);
  expectColours(session, 11, 23, 1, 11, 0);
  expectColours(session, 11, 24, 10, 14, 0);
  expectColours(session, 13, 30, 19, 13, 0);
  const std::string footer = rows[22];
  const auto first = static_cast<int>(footer.find_first_not_of(' ')) + 1;
  expectColours(session, 23, first, 5, 11, 0);

  EXPECT_EQ(session.cursorRow(), 13);
  EXPECT_EQ(session.cursorColumn(), 49);
  EXPECT_TRUE(session.cursorVisible());
  session.type("x");
  session.key("Enter");
  EXPECT_EQ(session.waitForExit(), 0);
}

// Typed answers at the prompt, and what each leads to.
TEST(MainMenuChoice, FollowsTheNumberRule) {
  struct Case {
    std::string typed;
    std::string shows;  // text that must appear after Enter
  };
  const Case cases[] = {
      {"0", kPrompt},          {"4", kPrompt},        {"", kPrompt},
      {"abc", kPrompt},        {" X", kPrompt},       {"XX", kPrompt},
      {"-1", kPrompt},         {"3.5", kPrompt},      {"2.5", " Clear Kesmer #: "},
      {"1.5", " Clear Kesmer #: "}, {" 2 ", " Clear Kesmer #: "}, {"+2", " Clear Kesmer #: "},
      {"2abc", " Clear Kesmer #: "}, {"0.6", " KESMER VALIDATION "},
      {"&H3", " ALL Kesmers Have Been Reset "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    Door door;
    TmuxSession session(door.dir.path(), "DOOR.CFG");
    ASSERT_TRUE(session.waitForText(kPrompt));
    session.type(c.typed);
    ASSERT_TRUE(session.waitForText(kPrompt + c.typed));
    session.key("Enter");
    if (c.shows == kPrompt) {
      // The menu comes back with an empty answer, and the program is still running.
      EXPECT_TRUE(session.waitForText(std::string(kPrompt) + "          "));
      EXPECT_EQ(session.row(13).substr(29), std::string(kPrompt) + std::string(80 - 48, ' '));
      EXPECT_FALSE(session.waitForExit(std::chrono::milliseconds(100)).has_value());
    } else {
      EXPECT_TRUE(session.waitForText(c.shows));
    }
  }
}

// X and x alone end the program, leaving the menu on screen and the cursor on row 16.
TEST(MainMenuChoice, XEndsTheProgram) {
  for (const std::string typed : {"X", "x"}) {
    SCOPED_TRACE(typed);
    Door door;
    TmuxSession session(door.dir.path(), "DOOR.CFG");
    ASSERT_TRUE(session.waitForText(kPrompt));
    session.type(typed);
    session.key("Enter");
    ASSERT_EQ(session.waitForExit(), 0);
    EXPECT_EQ(session.row(13).substr(29, 20), std::string(kPrompt) + typed);
    EXPECT_EQ(session.row(1).substr(27, 25), " VELLORA  DOOR  SOFTWARE ");
    EXPECT_EQ(session.cursorRow(), 16);
    EXPECT_EQ(session.cursorColumn(), 1);
    EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
  }
}

// The two ways out of the menu that wait for a key under "Hit any key to return to
// system": a number past 16 bits ends the program with the report and exit code 255;
// Ctrl+C while typing at the prompt shows "*Break*" right after the typing, exit 0.
TEST(MainMenuChoice, WaysOutWaitForAKey) {
  struct Shown {
    int row;
    int column;
    std::string text;
  };
  struct Case {
    const char* name;
    const char* typed;
    const char* key;            // pressed after the typing
    std::vector<Shown> shown;   // on the screen while the program waits
    int quietMs;                // how long the program must keep waiting
    const char* endKey;
    int exitCode;
  };
  const Case cases[] = {
      // Enter took the cursor to row 14; the report's CR LF puts its line on row 15
      // and the prompt's own CR LF two rows further down.
      {"overflow",
       "40000",
       "Enter",
       {{15, 1, "Overflow in module KESMAINT at address "},
        {15, 44, ":"},
        {17, 1, "Hit any key to return to system"}},
       300,
       "q",
       255},
      // Keys typed in the moment around the break are dropped; a later one is taken.
      {"Ctrl+C",
       "2",
       "C-c",
       {{13, 30, std::string(kPrompt) + "2*Break*"}, {14, 1, "Hit any key to return to system"}},
       400,
       "Enter",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Door door;
    TmuxSession session(door.dir.path(), "DOOR.CFG");
    ASSERT_TRUE(session.waitForText(kPrompt));
    session.type(c.typed);
    session.key(c.key);
    ASSERT_TRUE(session.waitForText("Hit any key to return to system"));
    const auto rows = session.rows();
    for (const Shown& shown : c.shown) {
      const std::string& row = rows[static_cast<std::size_t>(shown.row - 1)];
      EXPECT_EQ(row.size(), 80u);
      EXPECT_EQ(row.substr(static_cast<std::size_t>(shown.column - 1), shown.text.size()),
                shown.text)
          << "row " << shown.row;
    }
    EXPECT_FALSE(session.waitForExit(std::chrono::milliseconds(c.quietMs)).has_value());
    session.key(c.endKey);
    EXPECT_EQ(session.waitForExit(), c.exitCode);
    EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
  }
}

// No name, a missing file: the message on a black screen, and exit 0.
TEST(StartUp, MissingConfigurationShowsTheMessage) {
  for (const std::string arguments : {"", "   ", "NOSUCH.CFG"}) {
    SCOPED_TRACE("arguments \"" + arguments + "\"");
    Door door;
    TmuxSession session(door.dir.path(), arguments);
    ASSERT_EQ(session.waitForExit(), 0);
    const std::string message = " Configuration File Name Not Found or Missing From Command Line ";
    EXPECT_EQ(session.row(12).substr(8, 64), message);
    expectColours(session, 12, 9, 64, 15, 4);
    expectColours(session, 12, 1, 8, 7, 0);
    EXPECT_EQ(session.cursorRow(), 13);
    EXPECT_EQ(session.cursorColumn(), 1);
  }
}

// A lower-case name finds the file whatever the case of its name on disk.
TEST(StartUp, NameIsFoundWithoutRegardToCase) {
  ScratchDir dir;
  dir.write("Door.Cfg", "");
  TmuxSession session(dir.path(), "door.cfg");
  EXPECT_TRUE(session.waitForText(kPrompt));
}

}  // namespace
}  // namespace kesmaint::e2e
