// The resets against a busy door on one machine (see door_load_testutil.h for what
// is run and checked).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kesmaint::door
