// The resets against a busy door on another machine: the door simulator works through
// one mount of a shared volume, the program through the other, and the files are
// checked on the brick itself, the server's copy. Run by the cluster-load script,
// which mounts the volume and names its state directory in KESMAINT_CLUSTER_STATE;
// the test is disabled otherwise, as it needs root, FUSE and a volume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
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

// The rounds with the resets alone, and with each reset followed by its undo, each in
// a door directory of its own on the volume.
struct LoadCase {
  const char* id;       // for the test's name
  const char* figures;  // the name its figures line goes by
  const char* dir;
  int rounds;
  bool undo;
};

void PrintTo(const LoadCase& load, std::ostream* out) { *out << load.figures; }

class ClusterLoad : public ::testing::TestWithParam<LoadCase> {};

// Round after round, no door update lost. With the undo, the kept comments file is a
// second name made on the other machine, and the undo merges with what the door did
// through its own mount.
TEST_P(ClusterLoad, DISABLED_LosesNoDoorUpdate) {
  const char* state = std::getenv("KESMAINT_CLUSTER_STATE");
  ASSERT_NE(state, nullptr) << "run through tests/cluster/cluster-load";
  ScratchDir scratch;
  DoorLoadSetup setup = clusterSetup(state, GetParam().dir, scratch.path(), GetParam().rounds);
  setup.undo = GetParam().undo;
  const DoorLoadOutcome outcome = runDoorLoad(setup);
  reportFigures(doorLoadFigures(clusterName(GetParam().figures), setup, outcome));
  expectNothingLost(setup, outcome);
}

// No prefix: the cluster-load script picks these tests as ClusterLoad.*.
INSTANTIATE_TEST_SUITE_P(
    , ClusterLoad,
    ::testing::Values(LoadCase{"ResetsOnOtherMount", "cluster load", "door", 150, false},
                      LoadCase{"UndoOnOtherMount", "cluster load with undo", "undo", 40, true}),
    [](const ::testing::TestParamInfo<LoadCase>& load) { return std::string(load.param.id); });

}  // namespace
}  // namespace kesmaint::door
