// The undo as the operator runs it, from the shell after a reset: its lines on the
// terminal, its exit code, and the door's files put back byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tmux_testutil.h"
#include "tests/support/door_files.h"

namespace kesmaint::e2e {
namespace {

struct Reset {
  const char* name;
  const char* keys;  // from the pipe, ending at the menu with X
  std::vector<std::string> said;
};

// Both resets, then the undo in a terminal: what it says, the files as before the
// reset, and a second undo that finds nothing to do.
TEST(UndoScreen, PutsBothResetsBackByteForByte) {
  const Reset resets[] = {
      {"one kesmer",
       "2\r\n2\r\n\r\nX\r\n",
       {"Undoing the reset of kesmer 2.", "Marks restored: 1 in 1 user records.",
        "Totals restored for kesmers: 2.", "Comments restored: 2."}},
      {"all kesmers",
       "3\r\nX\r\n",
       {"Undoing the reset of all kesmers.", "Marks restored: 18 in 2 user records.",
        "Totals restored for kesmers: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10.", "Comments restored: 3."}},
  };
  for (const Reset& reset : resets) {
    SCOPED_TRACE(reset.name);
    ScratchDir dir;
    dir.write("DOOR.CFG", "");
    dir.write("KESMER.MNU", "Pets,P1\r\nTravel,T1\r\n");
    const std::string users = userRecord("X12X34X56X", 1) + userRecord("  XXXXXXXX", 2) +
                              userRecord("          ", 3) + patternBytes(86, 4);
    const std::string totals = patternBytes(kTotalsLength, 5);
    const std::string comments = commentRecord(2, 6) + commentRecord(1, 7) + commentRecord(2, 8);
    dir.write("KESMER.USR", users);
    dir.write("KEsmer.ToT", totals);
    dir.write("KESMER.CMT", comments);

    ASSERT_EQ(runRedirected(dir.path(), {"DOOR.CFG"}, reset.keys).exitCode, 0);
    ASSERT_FALSE(sameBytes(dir.read("KESMER.USR"), users));

    {
      TmuxSession session(dir.path(), "--undo DOOR.CFG");
      ASSERT_EQ(session.waitForExit(), 0);
      const auto rows = session.rows();
      for (std::size_t i = 0; i < reset.said.size(); ++i) {
        EXPECT_EQ(rows[i].substr(0, reset.said[i].size()), reset.said[i]);
        EXPECT_EQ(rows[i].find_first_not_of(' ', reset.said[i].size()), std::string::npos);
      }
    }
    EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), users));
    EXPECT_TRUE(sameBytes(dir.read("KEsmer.ToT"), totals));
    EXPECT_TRUE(sameBytes(dir.read("KESMER.CMT"), comments));

    TmuxSession again(dir.path(), "--undo DOOR.CFG");
    ASSERT_EQ(again.waitForExit(), 1);
    const std::string nothing = "Nothing to undo: the last reset has been undone already.";
    EXPECT_EQ(again.row(1).substr(0, nothing.size()), nothing);
  }
}

// Without a journal the undo says so; without a configuration file it says what
// the menu would.
TEST(UndoScreen, SaysWhyThereIsNothingToUndo) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  {
    TmuxSession session(dir.path(), "--undo DOOR.CFG");
    ASSERT_EQ(session.waitForExit(), 1);
    const std::string none = "Nothing to undo: there is no KESMAINT.UND in this directory.";
    EXPECT_EQ(session.row(1).substr(0, none.size()), none);
  }
  TmuxSession session(dir.path(), "--undo MISSING.CFG");
  ASSERT_EQ(session.waitForExit(), 1);
  const std::string missing = "Configuration File Name Not Found or Missing From Command Line";
  EXPECT_EQ(session.row(1).substr(0, missing.size()), missing);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"DOOR.CFG", "KESMAINT.LCK"}));
}

// The undo takes the door's record locks as a reset does, and waits for a held one
// up to --lock-wait: with no wait it stops at once with the usual report and
// changes nothing it has not reached; with one it finishes once the door lets go.
TEST(UndoScreen, WaitsForAHeldRecordAsAResetDoes) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  const std::string users = userRecord("XXXXXXXXXX", 1) + userRecord("ABCDEFGHIJ", 2);
  dir.write("KESMER.USR", users);
  dir.write("KEsmer.ToT", patternBytes(kTotalsLength, 5));
  ASSERT_EQ(runRedirected(dir.path(), {"DOOR.CFG"}, "3\r\nX\r\n").exitCode, 0);
  const std::string cleared = dir.read("KESMER.USR");

  auto door = std::make_unique<LockHolder>(dir.path() / "KESMER.USR", 257, 257);
  ASSERT_TRUE(door->holding());
  {
    TmuxSession session(dir.path(), "--lock-wait 0 --undo DOOR.CFG");
    ASSERT_EQ(session.waitForExit(), 255);
    // The report starts a line of its own after a blank one, as every fatal report does.
    EXPECT_TRUE(isReportLine(session.row(3), "Permission denied")) << session.row(3);
  }
  // Record 1 was reached and is back; the held record 2 is still as the reset left it.
  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), users.substr(0, 257) + cleared.substr(257)));

  TmuxSession session(dir.path(), "--lock-wait 20 --undo DOOR.CFG");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  door.reset();
  ASSERT_EQ(session.waitForExit(), 0);
  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), users));
}

}  // namespace
}  // namespace kesmaint::e2e
