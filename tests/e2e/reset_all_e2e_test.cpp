// Choice 3 as the operator sees it, on row 18 of the menu screen, and the door's
// files afterwards, byte for byte.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tmux_testutil.h"
#include "tests/support/door_files.h"

namespace kesmaint::e2e {
namespace {

constexpr const char* kMenuPrompt = "Enter Your Choice: ";
constexpr const char* kLabels = "User Record Read:       User Record Cleared:";
constexpr const char* kDone = " ALL Kesmers Have Been Reset ";

std::string totalsAllCleared(std::string totals) {
  for (int n = 1; n <= 10; ++n) totals = withTotalsCleared(totals, n);
  return totals;
}

void startResetAll(TmuxSession& session) {
  ASSERT_TRUE(session.waitForText(kMenuPrompt));
  session.type("3");
  session.key("Enter");
}

// Two user records and a stray tail, a totals file longer than its one record,
// comments, and a temporary comments file that is none of this choice's business.
// Row 18 shows the labels and the count during the first pause, then the closing
// message; keys typed during the pauses end them and stay for the menu's answer.
TEST(ResetAllScreen, ClearsMarksTotalsAndComments) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "NODES=2\r\n");
  const std::string users =
      userRecord("X12X34X56X", 1) + userRecord("XXXXXXXXXX", 2) + patternBytes(86, 3);
  const std::string totals = patternBytes(kTotalsLength + 300, 4);
  const std::string temp = commentRecord(3, 7);
  dir.write("KESMER.USR", users);
  dir.write("KEsmer.ToT", totals);
  dir.write("KESMER.CMT", commentRecord(1, 5) + commentRecord(2, 6));
  dir.write("TEMP.CMT", temp);

  TmuxSession session(dir.path(), "DOOR.CFG");
  startResetAll(session);
  ASSERT_TRUE(session.waitForText("User Record Cleared: 2 "));
  ScreenCells screen = session.screen();
  expectText(screen, 18, 16, "User Record Read:", 13, 0);
  expectText(screen, 18, 33, " 2 ", 15, 0);
  expectText(screen, 18, 36, "    User Record Cleared:", 13, 0);
  expectText(screen, 18, 60, " 2 ", 15, 0);
  EXPECT_EQ(rowText(screen, 18).substr(0, 15), std::string(15, ' '));
  EXPECT_EQ(rowText(screen, 18).substr(62), std::string(18, ' '));
  // The menu stays behind the progress.
  expectText(screen, 1, 28, " VELLORA  DOOR  SOFTWARE ", 15, 1);
  EXPECT_EQ(rowText(screen, 13).substr(29, 20), std::string(kMenuPrompt) + "3");
  // Ends the first pause early; the menu takes it later as an empty answer.
  session.key("Enter");

  ASSERT_TRUE(session.waitForText(kDone));
  screen = session.screen();
  expectText(screen, 18, 26, kDone, 15, 4);
  expectText(screen, 18, 1, std::string(25, ' '), 15, 0);
  expectText(screen, 18, 55, std::string(25, ' '), 15, 0);
  EXPECT_EQ(rowText(screen, 10).substr(21, 33), "(3) Reset ALL Kesmers - ALL Users");

  session.type("x");
  ASSERT_TRUE(session.waitForText(std::string(kMenuPrompt) + "x "));
  expectBlankRow(session.screen(), 18);
  session.key("Enter");
  ASSERT_EQ(session.waitForExit(), 0);

  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), withMarksBlanked(users, 0)));
  EXPECT_TRUE(sameBytes(dir.read("KEsmer.ToT"), totalsAllCleared(totals)));
  EXPECT_TRUE(sameBytes(dir.read("TEMP.CMT"), temp));
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"DOOR.CFG", "KESMAINT.LCK", "KESMAINT.UNC", "KESMAINT.UND",
                                      "KESMER.USR", "KEsmer.ToT", "TEMP.CMT"}));
}

// With no comments file and no user file the reset still completes: the labels
// without numbers, the closing message, the menu again; the user file is created
// empty and the totals file as one record of zeros.
TEST(ResetAllScreen, CompletesWithoutCommentsOrUsers) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  TmuxSession session(dir.path(), "DOOR.CFG");
  startResetAll(session);
  ASSERT_TRUE(session.waitForText(kLabels));
  expectText(session.screen(), 18, 16, kLabels, 13, 0);
  EXPECT_EQ(session.row(18).substr(59), std::string(21, ' '));
  session.key("Enter");
  ASSERT_TRUE(session.waitForText(kDone));
  expectText(session.screen(), 18, 26, kDone, 15, 4);
  session.key("Enter");
  ASSERT_TRUE(session.waitForText(std::string(kMenuPrompt) + std::string(20, ' ')));
  EXPECT_TRUE(session.row(18).find(kDone) == std::string::npos);
  session.type("X");
  session.key("Enter");
  ASSERT_EQ(session.waitForExit(), 0);

  // Files the program creates take upper-case names. With no comments file there is
  // none to keep for an undo.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"DOOR.CFG", "KESMAINT.LCK", "KESMAINT.UND",
                                                   "KESMER.TOT", "KESMER.USR"}));
  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), ""));
  EXPECT_TRUE(sameBytes(dir.read("KESMER.TOT"), std::string(kTotalsLength, '\0')));
}

// Another node holds user record 3: the records before it are cleared, record 3 and
// everything after it, the totals and the comments stay as they were; the report
// names the refusal, and no lock of the program outlives it while the prompt waits.
TEST(ResetAllScreen, LockedUserRecordEndsTheProgram) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  const std::string users = userRecord("XXXXXXXXXX", 1) + userRecord("ABCDEFGHIJ", 2) +
                            userRecord("XXXXXXXXXX", 3) + userRecord("KLMNOPQRST", 4);
  const std::string totals = patternBytes(kTotalsLength, 5);
  const std::string comments = commentRecord(1, 6);
  dir.write("KESMER.USR", users);
  dir.write("KEsmer.ToT", totals);
  dir.write("KESMER.CMT", comments);

  auto door = std::make_unique<LockHolder>(dir.path() / "KESMER.USR", 2 * 257, 257);
  ASSERT_TRUE(door->holding());
  TmuxSession session(dir.path(), "DOOR.CFG");
  startResetAll(session);
  ASSERT_TRUE(session.waitForText("Hit any key to return to system"));

  const auto rows = session.rows();
  EXPECT_EQ(rows[17].substr(15, 47), "User Record Read: 3     User Record Cleared: 2 ");
  EXPECT_TRUE(isReportLine(rows[18], "Permission denied")) << rows[18];
  EXPECT_EQ(rows[19].find_first_not_of(' '), std::string::npos) << rows[19];
  EXPECT_EQ(rows[20], "Hit any key to return to system" + std::string(49, ' '));

  // The door lets go; then nothing on the files may be locked by the program.
  ASSERT_TRUE(fileIsLocked(dir.path() / "KESMER.USR")) << "the query sees the door's lock";
  door.reset();
  EXPECT_FALSE(fileIsLocked(dir.path() / "KESMER.USR"));
  EXPECT_FALSE(fileIsLocked(dir.path() / "KEsmer.ToT"));

  std::string expected = users;
  expected.replace(kMarksOffset, 10, 10, ' ');
  expected.replace(kUserLength + kMarksOffset, 10, 10, ' ');
  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), expected));
  EXPECT_TRUE(sameBytes(dir.read("KEsmer.ToT"), totals));
  EXPECT_TRUE(sameBytes(dir.read("KESMER.CMT"), comments));

  EXPECT_FALSE(session.waitForExit(std::chrono::milliseconds(400)).has_value());
  session.key("Enter");
  EXPECT_EQ(session.waitForExit(), 255);
  EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
}

// A user record the door holds for a moment: the program waits for it and the reset
// finishes, every record cleared.
TEST(ResetAllScreen, RecordHeldForAMomentIsWaitedFor) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  const std::string users = userRecord("XXXXXXXXXX", 1) + userRecord("ABCDEFGHIJ", 2) +
                            userRecord("XXXXXXXXXX", 3);
  dir.write("KESMER.USR", users);
  dir.write("KEsmer.ToT", patternBytes(kTotalsLength, 5));

  auto door = std::make_unique<LockHolder>(dir.path() / "KESMER.USR", 1 * 257, 257);
  ASSERT_TRUE(door->holding());
  TmuxSession session(dir.path(), "--lock-wait 20 DOOR.CFG");
  startResetAll(session);
  ASSERT_TRUE(session.waitForText("User Record Read: 2 "));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(session.waitForText(kDone, std::chrono::milliseconds(0)));
  door.reset();
  ASSERT_TRUE(session.waitForText(kDone));
  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), withMarksBlanked(users, 0)));
  ASSERT_TRUE(session.waitForText(kMenuPrompt));
  session.type("X");
  session.key("Enter");
  EXPECT_EQ(session.waitForExit(), 0);
}

// A signal while the program waits for a held record ends it at once, as at any
// other time: files closed, terminal restored, exit status 128 + the signal.
TEST(ResetAllScreen, SignalEndsTheLockWait) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  const std::string users = userRecord("XXXXXXXXXX", 1) + userRecord("XXXXXXXXXX", 2);
  dir.write("KESMER.USR", users);

  LockHolder door(dir.path() / "KESMER.USR", 1 * 257, 257);
  ASSERT_TRUE(door.holding());
  TmuxSession session(dir.path(), "--lock-wait 600 DOOR.CFG");
  startResetAll(session);
  ASSERT_TRUE(session.waitForText("User Record Read: 2 "));
  ASSERT_TRUE(session.signalProgram(SIGTERM));
  EXPECT_EQ(session.waitForExit(std::chrono::seconds(2)), 128 + SIGTERM);
  EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
  std::string expected = users;
  expected.replace(kMarksOffset, 10, 10, ' ');
  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), expected));
}

}  // namespace
}  // namespace kesmaint::e2e
