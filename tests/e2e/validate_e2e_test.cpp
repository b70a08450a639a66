// Choice 1 as the operator sees it: the name typed, the verdict on row 20 in its
// colours, the pause, and the way back to the menu.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/tmux_testutil.h"

namespace kesmaint::e2e {
namespace {

constexpr const char* kMenuPrompt = "Enter Your Choice: ";
constexpr const char* kNamePrompt = "Enter Kesmer FileName: ";
constexpr const char* kPause = " Press ENTER to Continue ";

// The menu back, waiting with an empty answer.
bool waitForMenu(TmuxSession& session) {
  return session.waitForText(std::string(kMenuPrompt) + std::string(20, ' '));
}

void chooseValidation(TmuxSession& session) {
  session.type("1");
  session.key("Enter");
  ASSERT_TRUE(session.waitForText(kNamePrompt));
}

// Each verdict in its own colours with the pause under it, then any key goes back to
// the menu; one session runs them all, as an operator checking file after file would.
TEST(ValidateScreen, ShowsEachVerdictThenReturnsToTheMenu) {
  struct Case {
    std::string file;  // written under `diskName` unless empty
    std::string diskName;
    std::string typed;
    std::string message;  // on row 20
    int column;
    int foreground;
    int background;
    std::string note;  // on row 21, from column 20 in the message's colours
  };
  const std::string twoQuestions =
      "2\r\n1\r\n3\r\nFavourite pet?\r\nCat\r\nDog\r\nFish\r\n"
      "2\r\n2\r\nWhere to?\r\nAnd when?\r\nSoon\r\nLater\r\n";
  const Case cases[] = {
      // A text line one past 75 characters: the red bar.
      {"1\r\n1\r\n2\r\n" + std::string(76, 'q') + "\r\nYes\r\nNo\r\n", "LONG.QST", "LONG.QST",
       " Question # 1  Line # 1  Too Long (Max Characters = 75) ", 13, 15, 4, ""},
      // Six text lines: the one fault shown in the typing's colour, white on black.
      {"1\r\n6\r\n2\r\n", "SIX.QST", "SIX.QST", " Too Many Lines in Question # 1 ", 25, 15, 0, ""},
      // A choice count of 0 before any text line: two lines, red.
      {"1\r\n1\r\n0\r\n", "ZERO.QST", "ZERO.QST", " Error Encountered Validating Question # 1 ", 19,
       15, 4, " (Prior Question Should Also Be Checked) "},
      // Two good questions and anything after them; the name typed in another case.
      {twoQuestions + "not read\r\n\x1a", "GOOD.QST", "good.qst", " Validation Complete ", 30, 15,
       1, ""},
      // No such file.
      {"", "", "NOSUCH.QST", " Unable to Locate Kesmer Filename ", 24, 15, 4, ""},
  };

  ScratchDir dir;
  dir.write("DOOR.CFG", "NODES=2\r\n");
  for (const Case& c : cases) {
    if (!c.diskName.empty()) dir.write(c.diskName, c.file);
  }
  TmuxSession session(dir.path(), "DOOR.CFG");
  ASSERT_TRUE(session.waitForText(kMenuPrompt));
  for (const Case& c : cases) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    chooseValidation(session);
    session.type(c.typed);
    session.key("Enter");
    ASSERT_TRUE(session.waitForText(kPause));
    const ScreenCells screen = session.screen();
    expectText(screen, 1, 31, " KESMER VALIDATION ", 15, 1);
    expectText(screen, 3, 1, kNamePrompt, 13, 0);
    expectText(screen, 3, 24, c.typed, 15, 0);
    expectText(screen, 20, c.column, c.message, c.foreground, c.background);
    const std::size_t end = static_cast<std::size_t>(c.column) - 1 + c.message.size();
    EXPECT_EQ(rowText(screen, 20).substr(end), std::string(80 - end, ' '));
    if (c.note.empty()) {
      expectBlankRow(screen, 21);
    } else {
      expectText(screen, 21, 20, c.note, c.foreground, c.background);
    }
    expectText(screen, 22, 28, kPause, 0, 7);
    for (int row : {2, 4, 19, 23, 24, 25}) expectBlankRow(screen, row);
    EXPECT_FALSE(session.cursorVisible());

    session.key("Space");
    ASSERT_TRUE(waitForMenu(session));
  }
  session.type("X");
  session.key("Enter");
  EXPECT_EQ(session.waitForExit(), 0);
}

// An empty name goes straight back to the menu: no message, no pause.
TEST(ValidateScreen, EmptyNameReturnsAtOnce) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  TmuxSession session(dir.path(), "DOOR.CFG");
  ASSERT_TRUE(session.waitForText(kMenuPrompt));
  chooseValidation(session);
  session.key("Enter");
  ASSERT_TRUE(waitForMenu(session));
  EXPECT_EQ(session.row(1).substr(27, 25), " VELLORA  DOOR  SOFTWARE ");
}

// A file that ends before its counts are met: the report below the typed name, the
// closing prompt, and exit code 255 once a key is pressed.
TEST(ValidateScreen, ShortFileEndsTheProgram) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  // Two questions declared, one given.
  dir.write("SHORT.QST", "2\r\n1\r\n1\r\nOnly one?\r\nYes\r\n");
  TmuxSession session(dir.path(), "DOOR.CFG");
  ASSERT_TRUE(session.waitForText(kMenuPrompt));
  chooseValidation(session);
  session.type("SHORT.QST");
  session.key("Enter");
  ASSERT_TRUE(session.waitForText("Hit any key to return to system"));
  const auto rows = session.rows();
  EXPECT_EQ(rows[2].substr(0, 32), std::string(kNamePrompt) + "SHORT.QST");
  // Enter left the cursor on row 4; the report's CR LF writes its line on row 5.
  EXPECT_TRUE(isReportLine(rows[4], "Input past end of file")) << rows[4];
  EXPECT_EQ(rows[6].substr(0, 31), "Hit any key to return to system");
  EXPECT_EQ(rows[19].find_first_not_of(' '), std::string::npos) << "no verdict on row 20";
  EXPECT_FALSE(session.waitForExit(std::chrono::milliseconds(400)).has_value());
  session.type("k");
  EXPECT_EQ(session.waitForExit(), 255);
  EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
}

}  // namespace
}  // namespace kesmaint::e2e
