// The resets against a busy door on another machine: the door simulator works through
// one mount of a shared volume, the program through the other, and the files are
// checked on the brick itself, the server's copy. Run by the cluster-load script,
// which mounts the volume and names its state directory in KESMAINT_CLUSTER_STATE;
// the test is disabled otherwise, as it needs root, FUSE and a volume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/door/door_load_testutil.h"
#include "tests/door/door_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::door {
namespace {
namespace fs = std::filesystem;

// The door on mount a, the program on mount b, the files checked on the brick; a
// door directory `name` of its own on the volume.
DoorLoadSetup clusterSetup(const fs::path& root, const std::string& name,
                           const fs::path& scratch, int rounds) {
  fs::create_directory(root / "a" / name);
  DoorLoadSetup setup = doorLoadSetupFromEnvironment(root / "a" / name, scratch, rounds);
  setup.programDir = root / "b" / name;
  setup.checkDir = root / "brick" / name;
  return setup;
}

std::string clusterName(const std::string& what) {
  const char* profile = std::getenv("KESMAINT_CLUSTER_PROFILE");
  return what + " (glusterfs " + std::string(profile != nullptr ? profile : "coherent") + ")";
}

TEST(ClusterLoad, DISABLED_ResetsOnOtherMountLoseNoDoorUpdate) {
  const char* state = std::getenv("KESMAINT_CLUSTER_STATE");
  ASSERT_NE(state, nullptr) << "run through tests/cluster/cluster-load";
  ScratchDir scratch;
  const DoorLoadSetup setup = clusterSetup(state, "door", scratch.path(), 150);
  const DoorLoadOutcome outcome = runDoorLoad(setup);
  reportFigures(doorLoadFigures(clusterName("cluster load"), setup, outcome));
  expectNothingLost(setup, outcome);
}

// A reset and its undo from the other machine, round after round: the kept comments
// file is a second name made there, and the undo merges with what the door did
// through its own mount.
TEST(ClusterLoad, DISABLED_UndoOnOtherMountLosesNoDoorUpdate) {
  const char* state = std::getenv("KESMAINT_CLUSTER_STATE");
  ASSERT_NE(state, nullptr) << "run through tests/cluster/cluster-load";
  ScratchDir scratch;
  DoorLoadSetup setup = clusterSetup(state, "undo", scratch.path(), 40);
  setup.undo = true;
  const DoorLoadOutcome outcome = runDoorLoad(setup);
  reportFigures(doorLoadFigures(clusterName("cluster load with undo"), setup, outcome));
  expectNothingLost(setup, outcome);
}

}  // namespace
}  // namespace kesmaint::door
