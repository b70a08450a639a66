// Choice 2 as the operator sees it: the picker's list and prompt, the progress
// under it, and the door's files afterwards, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/tmux_testutil.h"
#include "tests/support/door_files.h"

namespace kesmaint::e2e {
namespace {

constexpr const char* kMenuPrompt = "Enter Your Choice: ";
constexpr const char* kPickPrompt = " Clear Kesmer #: ";
constexpr const char* kPause = " Press ENTER to Continue ";

const std::vector<std::string> kTitles = {"Pets",  "Travel", "Food", "Music",  "Books",  "Films",
                                          "Sport", "Games",  "Cars", "Garden", "Weather"};

std::string menuFile() {
  std::string text;
  for (std::size_t k = 1; k <= kTitles.size(); ++k) {
    text += kTitles[k - 1] + ",X" + std::to_string(k) + "\r\n";
  }
  return text;
}

void choosePicker(TmuxSession& session) {
  ASSERT_TRUE(session.waitForText(kMenuPrompt));
  session.type("2");
  session.key("Enter");
  ASSERT_TRUE(session.waitForText(kPickPrompt));
}

// Types an answer at the picker and waits for it to be taken.
void answer(TmuxSession& session, const std::string& typed) {
  session.type(typed);
  ASSERT_TRUE(session.waitForText(kPickPrompt + typed));
  session.key("Enter");
}

// Eleven kesmers listed; 11 (beyond the door's ten) and 0 bring the list back; 2
// clears kesmer 2. The comments file carries a lower-case name, which it keeps, and
// a temporary file left over from an interrupted run does not leak into it.
TEST(ResetOneScreen, PicksAndClearsOneKesmer) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  dir.write("KESMER.MNU", menuFile());
  // Kesmer 2's mark is already blank in the third record; a tail shorter than a
  // record follows.
  const std::string users = userRecord("XXXXXXXXXX", 1) + userRecord("ABCDEFGHIJ", 2) +
                            userRecord("X X X X X ", 3) + patternBytes(100, 4);
  const std::string totals = patternBytes(kTotalsLength, 5);
  // Kesmers 2, 1, 2, 3, 512 (bytes 00h 02h) and 0: the second, fourth, fifth and
  // sixth are kept.
  const std::vector<std::string> comments = {commentRecord(2, 10),     commentRecord(1, 11),
                                             commentRecord(2, 12),     commentRecord(3, 13),
                                             commentRecord(0x200, 14), commentRecord(0, 15)};
  std::string allComments;
  for (const std::string& c : comments) allComments += c;
  dir.write("KESMER.USR", users);
  dir.write("KEsmer.ToT", totals);
  dir.write("Kesmer.Cmt", allComments);
  dir.write("TEMP.CMT", commentRecord(5, 16) + commentRecord(5, 17));

  TmuxSession session(dir.path(), "DOOR.CFG");
  choosePicker(session);
  ScreenCells screen = session.screen();
  expectText(screen, 1, 31, " KESMER MAINTENANCE ", 15, 1);
  expectBlankRow(screen, 2);
  for (std::size_t k = 1; k <= kTitles.size(); ++k) {
    const std::string number = (k < 10 ? " " : "") + std::to_string(k);
    expectText(screen, static_cast<int>(k) + 2, 1, "(" + number + ") " + kTitles[k - 1], 14, 0);
  }
  expectBlankRow(screen, 14);
  expectText(screen, 15, 1, kPickPrompt, 7, 0);
  for (int row = 16; row <= 25; ++row) expectBlankRow(screen, row);

  for (const std::string refused : {"11", "0"}) {
    SCOPED_TRACE("answer " + refused);
    answer(session, refused);
    // A fresh list with an empty answer, and nothing cleared.
    ASSERT_TRUE(session.waitForText(kPickPrompt + std::string(20, ' ')));
    screen = session.screen();
    expectText(screen, 13, 1, "(11) Weather", 14, 0);
    expectBlankRow(screen, 16);
    expectBlankRow(screen, 17);
  }

  answer(session, "2");
  ASSERT_TRUE(session.waitForText(kPause));
  screen = session.screen();
  expectText(screen, 3, 1, "( 1) Pets", 14, 0);
  expectText(screen, 15, 1, std::string(kPickPrompt) + "2", 7, 0);
  expectBlankRow(screen, 16);
  expectText(screen, 17, 1, "User Record Read:", 13, 0);
  expectText(screen, 17, 18, " 3 ", 15, 0);
  expectText(screen, 17, 21, "    User Record Cleared:", 13, 0);
  expectText(screen, 17, 45, " 3 ", 15, 0);
  expectBlankRow(screen, 18);
  expectText(screen, 19, 28, " All User Records Cleared ", 0, 7);
  expectBlankRow(screen, 20);
  // "Clearing Comments " has given way to the last message.
  expectText(screen, 21, 1, std::string(31, ' '), 7, 0);
  expectText(screen, 21, 32, "Comments Cleared! ", 0, 7);
  EXPECT_EQ(rowText(screen, 21).substr(49), std::string(31, ' '));
  expectText(screen, 22, 28, kPause, 0, 7);

  session.key("Space");
  ASSERT_TRUE(session.waitForText(std::string(kMenuPrompt) + std::string(20, ' ')));
  session.type("X");
  session.key("Enter");
  ASSERT_EQ(session.waitForExit(), 0);

  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), withMarksBlanked(users, 2)));
  EXPECT_TRUE(sameBytes(dir.read("KEsmer.ToT"), withTotalsCleared(totals, 2)));
  EXPECT_TRUE(
      sameBytes(dir.read("Kesmer.Cmt"), comments[1] + comments[3] + comments[4] + comments[5]));
  // The replaced comments file stays beside the journal, for an undo.
  EXPECT_TRUE(sameBytes(dir.read("KESMAINT.UNC"), allComments));
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"DOOR.CFG", "KESMAINT.LCK", "KESMAINT.UNC", "KESMAINT.UND",
                                      "KESMER.MNU", "KESMER.USR", "KEsmer.ToT", "Kesmer.Cmt"}));
}

// Another node holds comment record 2: the report under "Clearing Comments ", and
// the comments file exactly as it was; the marks and totals before it are cleared.
TEST(ResetOneScreen, LockedCommentLeavesTheCommentsFile) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  dir.write("KESMER.MNU", menuFile());
  const std::string users = userRecord("XXXXXXXXXX", 1);
  const std::string totals = patternBytes(kTotalsLength, 2);
  const std::string comments = commentRecord(1, 3) + commentRecord(2, 4) + commentRecord(1, 5);
  dir.write("KESMER.USR", users);
  dir.write("KEsmer.ToT", totals);
  dir.write("KESMER.CMT", comments);

  auto door =
      std::make_unique<LockHolder>(dir.path() / "KESMER.CMT", kCommentLength, kCommentLength);
  ASSERT_TRUE(door->holding());
  TmuxSession session(dir.path(), "DOOR.CFG");
  choosePicker(session);
  answer(session, "1");
  ASSERT_TRUE(session.waitForText("Hit any key to return to system"));
  const ScreenCells screen = session.screen();
  expectText(screen, 19, 28, " All User Records Cleared ", 0, 7);
  expectText(screen, 21, 32, "Clearing Comments ", 15, 1);
  EXPECT_TRUE(isReportLine(rowText(screen, 22), "Permission denied")) << rowText(screen, 22);
  EXPECT_TRUE(rowText(screen, 24).starts_with("Hit any key to return to system"));

  ASSERT_TRUE(fileIsLocked(dir.path() / "KESMER.CMT"));
  door.reset();
  EXPECT_FALSE(fileIsLocked(dir.path() / "KESMER.CMT"));
  EXPECT_TRUE(sameBytes(dir.read("KESMER.CMT"), comments));
  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), withMarksBlanked(users, 1)));
  EXPECT_TRUE(sameBytes(dir.read("KEsmer.ToT"), withTotalsCleared(totals, 1)));

  EXPECT_FALSE(session.waitForExit(std::chrono::milliseconds(400)).has_value());
  session.key("Enter");
  EXPECT_EQ(session.waitForExit(), 255);
  EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
}

// The user file is a symbolic link that another user of the directory made,
// leading to a file outside it: the report under the progress row, and the file the
// link leads to unchanged. Someone able to write to the directory must not make
// root write into any file of the system.
TEST(ResetOneScreen, RefusesAUserFileLinkedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t kOtherUser = 65534;
  ScratchDir dir;
  ScratchDir elsewhere;
  dir.write("DOOR.CFG", "");
  dir.write("KESMER.MNU", menuFile());
  const std::string users = userRecord("XXXXXXXXXX", 1);
  elsewhere.write("victim", users);
  const std::filesystem::path link = dir.path() / "KESMER.USR";
  std::filesystem::create_symlink(elsewhere.path() / "victim", link);
  ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);

  TmuxSession session(dir.path(), "DOOR.CFG");
  choosePicker(session);
  answer(session, "1");
  ASSERT_TRUE(session.waitForText("Hit any key to return to system"));
  const ScreenCells screen = session.screen();
  expectText(screen, 17, 1, "User Record Read:", 13, 0);
  EXPECT_TRUE(isReportLine(rowText(screen, 19), "Path/File access error")) << rowText(screen, 19);
  EXPECT_FALSE(session.waitForExit(std::chrono::milliseconds(400)).has_value());
  session.key("Enter");
  EXPECT_EQ(session.waitForExit(), 255);
  EXPECT_TRUE(sameBytes(elsewhere.read("victim"), users));
}

}  // namespace
}  // namespace kesmaint::e2e
