// Two runs that change the door's files, started together and a few milliseconds
// apart in one door directory: whatever they do at once, the files and the journal
// end as some order of the two, one after the other, leaves them.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/door/door_testutil.h"
#include "tests/races/race_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::races {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Big enough that the runs overlap (a reset takes tens of milliseconds on a local
// disk), small enough to make a fresh door for every race quickly.
int users() { return door::settingFromEnvironment("KESMAINT_RACE_USERS", 30000); }
int comments() { return door::settingFromEnvironment("KESMAINT_RACE_COMMENTS", 5000); }

struct RaceCase {
  const char* id;
  const char* name;
  RaceRun (*a)(const std::string& lockWait);
  RaceRun (*b)(const std::string& lockWait);
};

// Named in the test's listing by its name, not its bytes.
void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

RaceRun resetThree(const std::string& lockWait) { return resetOneRun(3, lockWait); }
RaceRun resetFive(const std::string& lockWait) { return resetOneRun(5, lockWait); }
RaceRun resetAllCommand(const std::string& lockWait) {
  return resetCommandRun("all", false, lockWait);
}
// A dry run changes nothing: whichever order it ends as, the files are the other run's.
RaceRun dryRunThree(const std::string& lockWait) { return resetCommandRun("3", true, lockWait); }

class Races : public ::testing::TestWithParam<RaceCase> {};

// How far apart the two start: together, then a few milliseconds either way. With
// the default wait the second run waits for the first; with none it is refused
// whenever the first still holds the door.
struct Start {
  microseconds bAfter;
  const char* lockWait;
};
const Start kStarts[] = {
    {milliseconds(0), ""},   {milliseconds(3), ""},   {milliseconds(-3), ""},
    {milliseconds(10), ""},  {milliseconds(-10), ""}, {milliseconds(30), ""},
    {milliseconds(-30), ""}, {milliseconds(0), "0"},  {milliseconds(3), "0"},
    {milliseconds(-3), "0"}, {milliseconds(10), "0"},
};

TEST_P(Races, EveryRaceEndsAsASerialOrder) {
  const RaceCase& c = GetParam();
  ScratchDir scratch;
  RaceTally tally;
  for (const char* lockWait : {"", "0"}) {
    const RaceRun a = c.a(lockWait);
    const RaceRun b = c.b(lockWait);
    const SerialOutcomes serial = serialOutcomes(a, b, users(), comments(), scratch.path());
    const RacePlace place{scratch.path() / "door", scratch.path() / "door", scratch.path() / "door",
                          scratch.path() / "door", scratch.path() / "door", scratch.path()};
    for (const Start& start : kStarts) {
      if (std::string(start.lockWait) != lockWait) continue;
      SCOPED_TRACE(a.name + " beside " + b.name + ", b after " +
                   std::to_string(start.bAfter.count()) + " us");
      const RaceResult result = runRace(a, b, start.bAfter, place, users(), comments(), serial);
      tally.add(result);
      EXPECT_EQ(result.fault, "");
    }
  }
  door::reportFigures(tally.figures(c.name));
}

std::string caseName(const ::testing::TestParamInfo<RaceCase>& param) { return param.param.id; }

INSTANTIATE_TEST_SUITE_P(
    Door, Races,
    ::testing::Values(RaceCase{"TwoResets", "two resets", resetThree, resetFive},
                      RaceCase{"ResetBesideUndo", "reset beside undo", resetThree, undoRun},
                      RaceCase{"TwoUndos", "two undos", undoRun, undoRun},
                      RaceCase{"ResetAllBesideResetOne", "choice 3 beside choice 2", resetAllRun,
                               resetFive},
                      RaceCase{"CommandBesideChoice2", "--reset all beside choice 2",
                               resetAllCommand, resetFive},
                      RaceCase{"DryRunBesideUndo", "--dry-run --reset 3 beside --undo",
                               dryRunThree, undoRun}),
    caseName);

}  // namespace
}  // namespace kesmaint::races
