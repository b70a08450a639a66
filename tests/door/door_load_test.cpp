// The resets against a busy door on one machine (see door_load_testutil.h for what
// is run and checked).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "common/fatal_error.h"
#include "shell/report_text.h"
#include "tests/door/door_load_testutil.h"
#include "tests/door/door_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::door {
namespace {

// The rounds with the resets alone, and with each reset followed by its undo.
struct LoadCase {
  const char* id;       // for the test's name
  const char* figures;  // the name its figures line goes by
  bool undo;
};

void PrintTo(const LoadCase& load, std::ostream* out) { *out << load.figures; }

class DoorLoadRun : public ::testing::TestWithParam<LoadCase> {};

// Many rounds against the simulator: not one door update lost. With the undo, a reset
// and its undo, both against the busy door, taken together must leave every byte as
// the door made it, every vote and comment of the door's counted, every mark the door
// set still set.
TEST_P(DoorLoadRun, LosesNoDoorUpdate) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "door";
  std::filesystem::create_directory(dir);
  DoorLoadSetup setup = doorLoadSetupFromEnvironment(dir, scratch.path(), 20);
  setup.undo = GetParam().undo;
  const DoorLoadOutcome outcome = runDoorLoad(setup);
  reportFigures(doorLoadFigures(GetParam().figures, setup, outcome));
  expectNothingLost(setup, outcome);
}

INSTANTIATE_TEST_SUITE_P(, DoorLoadRun,
                         ::testing::Values(LoadCase{"Resets", "door load", false},
                                           LoadCase{"ResetsAndUndos", "door load with undo", true}),
                         [](const ::testing::TestParamInfo<LoadCase>& load) {
                           return std::string(load.param.id);
                         });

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
