// Two runs that change the door's files, started together and a few milliseconds
// apart in one door directory: whatever they do at once, the files and the journal
// end as some order of the two, one after the other, leaves them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/door/door_testutil.h"
#include "tests/races/race_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::races {

// Named in the test's listing by its name, not its bytes.
void PrintTo(const RaceCase& raceCase, std::ostream* out) { *out << raceCase.name; }

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Big enough that the runs overlap (a reset takes tens of milliseconds on a local
// disk), small enough to make a fresh door for every race quickly.
int users() { return door::settingFromEnvironment("KESMAINT_RACE_USERS", 30000); }
int comments() { return door::settingFromEnvironment("KESMAINT_RACE_COMMENTS", 5000); }

// Together, then a few milliseconds either way. With the default wait the second
// run waits for the first; with none it is refused while the first holds the door.
const std::vector<RaceStart> kStarts = {
    {milliseconds(0), ""},   {milliseconds(3), ""},   {milliseconds(-3), ""},
    {milliseconds(10), ""},  {milliseconds(-10), ""}, {milliseconds(30), ""},
    {milliseconds(-30), ""}, {milliseconds(0), "0"},  {milliseconds(3), "0"},
    {milliseconds(-3), "0"}, {milliseconds(10), "0"},
};

class Races : public ::testing::TestWithParam<RaceCase> {};

TEST_P(Races, EveryRaceEndsAsASerialOrder) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "door";
  const RacePlace place{dir, dir, dir, dir, dir, scratch.path()};
  const RaceTally tally =
      raceEveryStart(GetParam(), kStarts, place, users(), comments(), scratch.path());
  door::reportFigures(tally.figures(GetParam().name));
}

std::string caseName(const ::testing::TestParamInfo<RaceCase>& param) { return param.param.id; }

INSTANTIATE_TEST_SUITE_P(Door, Races, ::testing::ValuesIn(raceCases()), caseName);

}  // namespace
}  // namespace kesmaint::races
