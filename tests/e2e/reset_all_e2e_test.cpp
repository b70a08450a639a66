// Choice 3 as the operator sees it, on row 18 of the menu screen, and the door's
// files afterwards, byte for byte.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <ostream>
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

// How the wait for a user record that another node holds ends.
enum class HeldEnd { kNoWait, kDoorLetsGo, kSignal };

struct HeldCase {
  const char* id;  // for the test's name
  const char* arguments;
  std::vector<std::string> marks;  // one user record each
  int held;                        // the user record the door holds, from 1
  HeldEnd end;
};

void PrintTo(const HeldCase& held, std::ostream* out) { *out << held.arguments; }

class ResetAllHeldRecord : public ::testing::TestWithParam<HeldCase> {};

// Choice 3 reaches a user record that another node holds; the records before it are
// cleared by then, the held one and those after it not.
//
// With no wait: the report names the refusal, record 3 and everything after it, the
// totals and the comments stay as they were, and no lock of the program outlives it
// while the prompt waits. Held for a moment only: the program waits for it and the
// reset finishes, every record cleared. A signal during the wait ends the program at
// once, as at any other time: files closed, terminal restored, exit status 128 + the
// signal.
TEST_P(ResetAllHeldRecord, WaitEnds) {
  const HeldCase& c = GetParam();
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  std::string users;
  for (std::size_t r = 0; r < c.marks.size(); ++r) {
    users += userRecord(c.marks[r], static_cast<unsigned>(r + 1));
  }
  const std::string totals = patternBytes(kTotalsLength, 5);
  const std::string comments = commentRecord(1, 6);
  dir.write("KESMER.USR", users);
  dir.write("KEsmer.ToT", totals);
  dir.write("KESMER.CMT", comments);
  const auto held = static_cast<std::size_t>(c.held);
  std::string clearedBefore = users;
  for (std::size_t r = 0; r + 1 < held; ++r) {
    clearedBefore.replace(r * kUserLength + kMarksOffset, 10, 10, ' ');
  }

  auto door = std::make_unique<LockHolder>(dir.path() / "KESMER.USR",
                                           static_cast<off_t>((held - 1) * kUserLength),
                                           static_cast<off_t>(kUserLength));
  ASSERT_TRUE(door->holding());
  TmuxSession session(dir.path(), c.arguments);
  startResetAll(session);
  ASSERT_TRUE(session.waitForText("User Record Read: " + std::to_string(held) + " "));

  switch (c.end) {
    case HeldEnd::kNoWait: {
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

      EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), clearedBefore));
      EXPECT_TRUE(sameBytes(dir.read("KEsmer.ToT"), totals));
      EXPECT_TRUE(sameBytes(dir.read("KESMER.CMT"), comments));

      EXPECT_FALSE(session.waitForExit(std::chrono::milliseconds(400)).has_value());
      session.key("Enter");
      EXPECT_EQ(session.waitForExit(), 255);
      EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
      break;
    }
    case HeldEnd::kDoorLetsGo:
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(session.waitForText(kDone, std::chrono::milliseconds(0)));
      door.reset();
      ASSERT_TRUE(session.waitForText(kDone));
      EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), withMarksBlanked(users, 0)));
      ASSERT_TRUE(session.waitForText(kMenuPrompt));
      session.type("X");
      session.key("Enter");
      EXPECT_EQ(session.waitForExit(), 0);
      break;
    case HeldEnd::kSignal:
      ASSERT_TRUE(session.signalProgram(SIGTERM));
      EXPECT_EQ(session.waitForExit(std::chrono::seconds(2)), 128 + SIGTERM);
      EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
      EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), clearedBefore));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    , ResetAllHeldRecord,
    ::testing::Values(
        HeldCase{"AtOnceWithTheReport", "DOOR.CFG",
                 {"XXXXXXXXXX", "ABCDEFGHIJ", "XXXXXXXXXX", "KLMNOPQRST"}, 3, HeldEnd::kNoWait},
        HeldCase{"WhenTheDoorLetsGo", "--lock-wait 20 DOOR.CFG",
                 {"XXXXXXXXXX", "ABCDEFGHIJ", "XXXXXXXXXX"}, 2, HeldEnd::kDoorLetsGo},
        HeldCase{"ByASignal", "--lock-wait 600 DOOR.CFG", {"XXXXXXXXXX", "XXXXXXXXXX"}, 2,
                 HeldEnd::kSignal}),
    [](const ::testing::TestParamInfo<HeldCase>& held) { return std::string(held.param.id); });

}  // namespace
}  // namespace kesmaint::e2e
