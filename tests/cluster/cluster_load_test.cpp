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
#include "tests/e2e/tmux_testutil.h"

namespace kesmaint::door {
namespace {
namespace fs = std::filesystem;

TEST(ClusterLoad, DISABLED_ResetsOnOtherMountLoseNoDoorUpdate) {
  const char* state = std::getenv("KESMAINT_CLUSTER_STATE");
  ASSERT_NE(state, nullptr) << "run through tests/cluster/cluster-load";
  const char* profile = std::getenv("KESMAINT_CLUSTER_PROFILE");
  const fs::path root(state);
  fs::create_directory(root / "a" / "door");
  ScratchDir scratch;
  DoorLoadSetup setup = doorLoadSetupFromEnvironment(root / "a" / "door", scratch.path(), 150);
  setup.programDir = root / "b" / "door";
  setup.checkDir = root / "brick" / "door";
  const DoorLoadOutcome outcome = runDoorLoad(setup);
  reportFigures(doorLoadFigures(
      "cluster load (glusterfs " + std::string(profile != nullptr ? profile : "coherent") + ")",
      setup, outcome));
  expectNothingLost(setup, outcome);
}

}  // namespace
}  // namespace kesmaint::door
