// The resets against a busy door on one machine (see door_load_testutil.h for what
// is run and checked).
#include <gtest/gtest.h>

#include "common/fatal_error.h"
#include "shell/report_text.h"
#include "tests/door/door_load_testutil.h"
#include "tests/door/door_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::door {
namespace {

// Many rounds of both resets against the simulator: not one door update lost.
TEST(DoorLoad, ResetsLoseNoDoorUpdate) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "door";
  std::filesystem::create_directory(dir);
  const DoorLoadSetup setup = doorLoadSetupFromEnvironment(dir, scratch.path(), 20);
  const DoorLoadOutcome outcome = runDoorLoad(setup);
  reportFigures(doorLoadFigures("door load", setup, outcome));
  expectNothingLost(setup, outcome);
}

// A reset and then its undo, both against the busy door, round after round: taken
// together they must leave every byte as the door made it, every vote and comment of
// the door's counted, every mark the door set still set.
TEST(DoorLoad, UndoLosesNoDoorUpdate) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "door";
  std::filesystem::create_directory(dir);
  DoorLoadSetup setup = doorLoadSetupFromEnvironment(dir, scratch.path(), 20);
  setup.undo = true;
  const DoorLoadOutcome outcome = runDoorLoad(setup);
  reportFigures(doorLoadFigures("door load with undo", setup, outcome));
  expectNothingLost(setup, outcome);
}

// Only a lock the door held past the wait is a stop the load tests accept: the
// program's own lock fault ends a run just as abruptly and must fail them.
TEST(DoorLoad, OnlyAHeldLockIsAnAcceptedStop) {
  const auto report = [](int code) { return reportLine(numberedErrorKey(code), 0x1A2B'3C4Du); };
  struct Case {
    int exitCode;
    std::string output;
    bool accepted;
  };
  const Case cases[] = {
      {255, "User Record Read:" + report(err::kPermissionDenied), true},
      {255, "User Record Read:" + report(err::kInternalError), false},
      {255, report(err::kDiskFull), false},
      {0, "Permission denied", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(stoppedAtHeldLock({c.exitCode, c.output}), c.accepted);
  }
}

}  // namespace
}  // namespace kesmaint::door
