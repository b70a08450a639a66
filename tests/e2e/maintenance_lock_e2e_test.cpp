// One reset or undo at a time in a door directory, as a second operator meets it:
// the run that finds another copy of the program at work says so, changes nothing
// and goes back to the menu, or as a command ends with exit 1.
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

constexpr const char* kMenuPrompt = "Enter Your Choice: ";
constexpr const char* kBusy =
    "Another kesmaint is resetting or undoing in this door directory: nothing was changed.";
// On the screen, two lines in a red bar each.
constexpr const char* kBusyFirst =
    " Another kesmaint is resetting or undoing in this door directory: ";
constexpr const char* kBusySecond = " nothing was changed. ";

// A door of two users and three comments, the kesmer menu and an empty lock file
// for the other copy of the program to lock.
struct Door {
  ScratchDir dir;
  std::string users = userRecord("XXXXXXXXXX", 1) + userRecord("X X X X X ", 2);
  std::string totals = patternBytes(kTotalsLength, 3);
  std::string comments = commentRecord(1, 4) + commentRecord(2, 5) + commentRecord(1, 6);

  Door() {
    dir.write("DOOR.CFG", "");
    dir.write("KESMER.MNU", "Pets,P1\r\nTravel,T1\r\n");
    dir.write("KESMER.USR", users);
    dir.write("KEsmer.ToT", totals);
    dir.write("KESMER.CMT", comments);
    dir.write("KESMAINT.LCK", "");
  }

  void expectUnchanged() const {
    EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), users));
    EXPECT_TRUE(sameBytes(dir.read("KEsmer.ToT"), totals));
    EXPECT_TRUE(sameBytes(dir.read("KESMER.CMT"), comments));
  }
};

void expectBusyMessage(const ScreenCells& screen, int row) {
  expectText(screen, row, 8, kBusyFirst, 15, 4);
  expectText(screen, row + 1, 30, kBusySecond, 15, 4);
}

// Both resets refused on the screen: choice 2 under the picker, then the pause and
// back to the menu; choice 3 under the menu, then the menu again by itself, with
// no key taken from the operator. Nothing is written, not even a journal.
TEST(MaintenanceLockScreen, ResetsRefusedWhileAnotherRunHoldsTheDoor) {
  Door door;
  LockHolder other(door.dir.path() / "KESMAINT.LCK", 0, 1);
  ASSERT_TRUE(other.holding());
  TmuxSession session(door.dir.path(), "--lock-wait 0.2 DOOR.CFG");

  ASSERT_TRUE(session.waitForText(kMenuPrompt));
  session.type("2");
  session.key("Enter");
  ASSERT_TRUE(session.waitForText(" Clear Kesmer #: "));
  session.type("1");
  session.key("Enter");
  ASSERT_TRUE(session.waitForText(" Press ENTER to Continue "));
  ScreenCells screen = session.screen();
  expectText(screen, 15, 1, " Clear Kesmer #: 1", 7, 0);
  expectBlankRow(screen, 16);
  expectBusyMessage(screen, 17);
  expectBlankRow(screen, 19);
  session.key("Enter");

  ASSERT_TRUE(session.waitForText(std::string(kMenuPrompt) + std::string(20, ' ')));
  session.type("3");
  session.key("Enter");
  ASSERT_TRUE(session.waitForText(kBusySecond));
  screen = session.screen();
  expectText(screen, 13, 49, "3", 15, 0);
  expectBusyMessage(screen, 18);
  // The menu comes back after the message's pause, the typed choice cleared.
  ASSERT_TRUE(session.waitForText(std::string(kMenuPrompt) + std::string(20, ' ')));
  EXPECT_EQ(session.row(18), std::string(80, ' '));
  session.type("X");
  session.key("Enter");
  ASSERT_EQ(session.waitForExit(), 0);

  door.expectUnchanged();
  EXPECT_EQ(door.dir.names(),
            (std::vector<std::string>{"DOOR.CFG", "KESMAINT.LCK", "KESMER.CMT", "KESMER.MNU",
                                      "KESMER.USR", "KEsmer.ToT"}));
}

// The undo as a command: refused at once, one line and exit 1 with the files as the
// reset left them; waited for up to --lock-wait, and done once the other run ends.
TEST(MaintenanceLockScreen, UndoRefusedOrWaitedFor) {
  Door door;
  ASSERT_EQ(runRedirected(door.dir.path(), {"DOOR.CFG"}, "2\r\n1\r\n\r\nX\r\n").exitCode, 0);
  const std::string resetUsers = door.dir.read("KESMER.USR");
  const std::string resetComments = door.dir.read("KESMER.CMT");

  auto other = std::make_unique<LockHolder>(door.dir.path() / "KESMAINT.LCK", 0, 1);
  ASSERT_TRUE(other->holding());
  {
    const RedirectedRun run =
        runRedirected(door.dir.path(), {"--lock-wait", "0", "--undo", "DOOR.CFG"}, "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, std::string(kBusy) + "\n");
    EXPECT_EQ(run.errors, "");
  }
  EXPECT_TRUE(sameBytes(door.dir.read("KESMER.USR"), resetUsers));
  EXPECT_TRUE(sameBytes(door.dir.read("KESMER.CMT"), resetComments));

  TmuxSession session(door.dir.path(), "--lock-wait 20 --undo DOOR.CFG");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(session.waitForExit(std::chrono::milliseconds(0)).has_value());
  other.reset();
  ASSERT_EQ(session.waitForExit(), 0);
  door.expectUnchanged();
}

}  // namespace
}  // namespace kesmaint::e2e
