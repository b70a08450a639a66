// Two runs of the built program at once in one door directory, and the verdict on
// what they leave: the files must be what some order of the two, one after the
// other, leaves, where a run refused by the maintenance lock counts as not run. The
// journal is judged by what an undo then makes of the files: it must be the one the
// same order leaves.
//
// The two runs may reach the door directory by different paths and its files be
// read by a third (two mounts of one shared volume and its brick); the serial
// outcomes are worked out in scratch directories of their own.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/door/door_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::races {

// One run: the menu's keys from a redirected standard input, or a command.
struct RaceRun {
  std::string name;
  std::string input;
  std::vector<std::string> arguments;
};

// Choice 2 on `kesmer`, choice 3, `--undo`; `lockWait` as --lock-wait takes it,
// empty for the default.
RaceRun resetOneRun(int kesmer, const std::string& lockWait = "");
RaceRun resetAllRun(const std::string& lockWait = "");
RaceRun undoRun(const std::string& lockWait = "");
// `--reset KESMER` ("all" or a number), or its dry run.
RaceRun resetCommandRun(const std::string& kesmer, bool dryRun, const std::string& lockWait = "");

// The door every race starts from: `users` user records and `comments` comments of
// kesmers 1 to 11, every mark and byte patterned, and the journal of a reset of
// kesmer 4, so that an undo has something to do. Written into `dir`, made afresh,
// the same way every time, so that every directory made by it holds the same bytes;
// the reset's output goes to `scratch`.
void makeRaceDoor(const std::filesystem::path& dir, int users, int comments,
                  const std::filesystem::path& scratch);

// Every file of a door directory but the journal, whose bytes name the directory,
// byte for byte, and the names of all; with what an undo then leaves.
struct DoorFiles {
  std::map<std::string, Bytes> files;
  std::vector<std::string> names;
  bool operator==(const DoorFiles&) const = default;
};
DoorFiles readDoorFiles(const std::filesystem::path& dir);

struct Outcome {
  DoorFiles files;
  DoorFiles afterUndo;
  bool operator==(const Outcome&) const = default;
};

// What the serial orders leave: a then b, b then a, a alone, b alone.
struct SerialOutcomes {
  Outcome aThenB;
  Outcome bThenA;
  Outcome aAlone;
  Outcome bAlone;
};

// Works the serial outcomes out in directories made under `scratch`.
SerialOutcomes serialOutcomes(const RaceRun& a, const RaceRun& b, int users, int comments,
                              const std::filesystem::path& scratch);

// Where a race runs: a door made in `doorDir`, run a from `dirA` and run b from
// `dirB` (both the same directory seen from where each runs), read back in
// `checkDir`, and `undoDir` where the undo that judges the journal runs.
struct RacePlace {
  std::filesystem::path doorDir;
  std::filesystem::path dirA;
  std::filesystem::path dirB;
  std::filesystem::path checkDir;
  std::filesystem::path undoDir;
  std::filesystem::path scratch;  // for the runs' output
};

// Which serial order a race ended as.
enum class Serial { kAThenB, kBThenA, kAAlone, kBAlone, kNone };
const char* serialName(Serial serial);

struct RaceResult {
  Serial matched = Serial::kNone;
  bool aRefused = false;
  bool bRefused = false;
  // Empty when the race ended as an order its refusals allow; else what went wrong.
  std::string fault;
};

// Makes the door in place.doorDir, runs a and b, b started `bAfter` after a (when
// negative, b first by as much), and judges the result against `serial`.
RaceResult runRace(const RaceRun& a, const RaceRun& b, std::chrono::microseconds bAfter,
                   const RacePlace& place, int users, int comments, const SerialOutcomes& serial);

// "races NAME: races=... a-then-b=... b-then-a=... refused=... faults=..." for
// door::reportFigures.
struct RaceTally {
  int races = 0;
  std::map<Serial, int> matched;
  int refused = 0;
  int faults = 0;
  void add(const RaceResult& result);
  std::string figures(const std::string& name) const;
};

// The pairs raced: two resets (choice 2 on kesmers 3 and 5), a reset beside an
// undo, two undos, choice 3 beside choice 2. Each run made for a lock wait.
struct RaceCase {
  const char* id;  // for the test's name
  const char* name;
  RaceRun (*a)(const std::string& lockWait);
  RaceRun (*b)(const std::string& lockWait);
};
const std::vector<RaceCase>& raceCases();

// How far apart a race's two runs start, and the lock wait both are given.
struct RaceStart {
  std::chrono::microseconds bAfter;
  std::string lockWait;
};

// Races the case's two runs once per start, in `place`, each race against the
// serial outcomes worked out under `scratch` for its lock wait. A race that ends in
// no serial order fails the test, saying how.
RaceTally raceEveryStart(const RaceCase& raceCase, const std::vector<RaceStart>& starts,
                         const RacePlace& place, int users, int comments,
                         const std::filesystem::path& scratch);

}  // namespace kesmaint::races
