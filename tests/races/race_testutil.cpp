/*
 * Runs two invocations of the door program at nearly the same time on one race door and checks
 * that the files they leave equal those of some serial order. makeRaceDoor builds the door and
 * runs a set-up reset; serialOutcomes records reference outcomes by running the pair in both
 * orders and each run alone, each in a fresh door; runRace starts both runs with an offset, checks
 * each run's exit and output, then compares the files, and the files after an undo, with the
 * orders allowed; raceEveryStart repeats this over many start offsets and sums the results in a
 * RaceTally. The reference outcomes are computed once for each lock wait and reused for every
 * start with that wait.
 */
#include "tests/races/race_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/door_files.h"

namespace kesmaint::races {
namespace {
namespace fs = std::filesystem;

// What a run refused by the maintenance lock says, on the screen or as a command.
constexpr std::string_view kRefusal = "nothing was changed.";
// The reset that gives every race door its journal.
constexpr int kSetUpKesmer = 4;
// The longest each single run may take before it counts as timed out.
constexpr int kTimeoutSeconds = 60;
// The journal is listed among the names but its contents are not compared.
constexpr const char* kJournal = "KESMAINT.UND";

std::vector<std::string> withLockWait(const std::string& lockWait,
                                      std::vector<std::string> arguments) {
  // The option goes before every other argument; an empty wait leaves the arguments unchanged.
  if (!lockWait.empty()) arguments.insert(arguments.begin(), {"--lock-wait", lockWait});
  return arguments;
}

std::string waitName(const std::string& lockWait) {
  return lockWait.empty() ? "" : " (wait " + lockWait + ")";
}

// The run's output must be that of a run that finished or was refused: no report,
// no time-out, the exit code of one of those (a command refused ends with 1).
std::string runFault(const RaceRun& run, const door::ProgramRun& result) {
  // A run with no input is a command, and only a command may end with exit code 1 (a refusal).
  const bool command = run.input.empty();
  const bool exitOk = result.exitCode == 0 || (command && result.exitCode == 1);
  if (!result.timedOut && exitOk && !door::fatalReportText(result.output)) return "";
  // The end of the output, where a report stands; the progress before it says little.
  constexpr std::size_t kShown = 400;
  // Keeps only the last 400 characters of the output, or all of it when it is shorter.
  const std::size_t from = result.output.size() > kShown ? result.output.size() - kShown : 0;
  return run.name + " ended with " + std::to_string(result.exitCode) +
         (result.timedOut ? " (timed out)" : "") + ": ..." + result.output.substr(from) + "\n";
}

// A refusal is recognised only by this text appearing in the output.
bool refused(const door::ProgramRun& result) {
  return result.output.find(kRefusal) != std::string::npos;
}

door::ProgramRun runOne(const RaceRun& run, const fs::path& dir, const fs::path& output) {
  return door::runProgram(dir, run.input, output, door::skipPausesEnvironment(), kTimeoutSeconds,
                          run.arguments);
}

// The files as the runs left them, then as an undo leaves them.
Outcome outcomeOf(const fs::path& checkDir, const fs::path& undoDir, const fs::path& scratch) {
  Outcome outcome;
  // Reads the files from checkDir, runs an undo from undoDir, then reads checkDir again, so each
  // outcome includes what the undo does; an undo that faults throws instead of returning.
  outcome.files = readDoorFiles(checkDir);
  const door::ProgramRun undo = runOne(undoRun(), undoDir, scratch / "judge.log");
  if (!runFault(undoRun(), undo).empty()) throw std::runtime_error(runFault(undoRun(), undo));
  outcome.afterUndo = readDoorFiles(checkDir);
  return outcome;
}

// Where two outcomes first differ, for the failure message.
std::string directoryDifference(const DoorFiles& actual, const DoorFiles& expected) {
  // Names are compared first, so a missing or extra file, the journal included, is reported before
  // any contents.
  if (actual.names != expected.names) {
    std::string text = "names:";
    for (const std::string& name : actual.names) text += " " + name;
    text += "; expected:";
    for (const std::string& name : expected.names) text += " " + name;
    return text;
  }
  for (const auto& [name, bytes] : expected.files) {
    const auto found = actual.files.find(name);
    if (found == actual.files.end() || found->second != bytes) {
      // A file that is missing from actual is passed as no value, so differenceOf reports it as
      // absent.
      return name + ": " +
             differenceOf(found == actual.files.end() ? std::nullopt : std::optional(found->second),
                          bytes);
    }
  }
  return "";
}

std::string outcomeDifference(const Outcome& actual, const Outcome& expected) {
  const std::string files = directoryDifference(actual.files, expected.files);
  if (!files.empty()) return files;
  // Differences after the undo are reported only when the files before the undo already match.
  const std::string undone = directoryDifference(actual.afterUndo, expected.afterUndo);
  return undone.empty() ? "" : "after the undo, " + undone;
}

}  // namespace

RaceRun resetOneRun(int kesmer, const std::string& lockWait) {
  return {"choice 2 on kesmer " + std::to_string(kesmer) + waitName(lockWait),
          door::resetOneInput(kesmer), withLockWait(lockWait, {"DOOR.CFG"})};
}

RaceRun resetAllRun(const std::string& lockWait) {
  return {"choice 3" + waitName(lockWait), door::resetAllInput(),
          withLockWait(lockWait, {"DOOR.CFG"})};
}

RaceRun undoRun(const std::string& lockWait) {
  // Empty input, so runFault treats the undo as a command and accepts exit code 1 when it is
  // refused.
  return {"--undo" + waitName(lockWait), "", withLockWait(lockWait, {"--undo", "DOOR.CFG"})};
}

RaceRun resetCommandRun(const std::string& kesmer, bool dryRun, const std::string& lockWait) {
  std::vector<std::string> arguments = {"--reset", kesmer, "DOOR.CFG"};
  // --dry-run goes in front of --reset, and the lock-wait option goes in front of both.
  if (dryRun) arguments.insert(arguments.begin(), "--dry-run");
  return {std::string(dryRun ? "--dry-run " : "") + "--reset " + kesmer + waitName(lockWait), "",
          withLockWait(lockWait, arguments)};
}

void makeRaceDoor(const fs::path& dir, int users, int comments, const fs::path& scratch) {
  // Deletes whatever the directory held, so every race starts from the same files.
  fs::remove_all(dir);
  fs::create_directories(dir);
  door::writeDoorTextFiles(dir);
  std::string userBytes;
  userBytes.reserve(static_cast<std::size_t>(users) * kUserLength);
  for (int r = 0; r < users; ++r) {
    std::string marks(10, 'X');
    for (int k = 0; k < 10; ++k) {
      // Each record has ten marks, and a mark is blank when (r + k) % 3 is 0: record 0 has marks
      // 0, 3, 6 and 9 blank.
      if ((r + k) % 3 == 0) marks[static_cast<std::size_t>(k)] = ' ';
    }
    userBytes += userRecord(marks, static_cast<unsigned>(r));
  }
  writeFile(dir / "KESMER.USR", userBytes);
  writeFile(dir / "KEsmer.ToT", patternBytes(kTotalsLength, 1));
  std::string commentBytes;
  commentBytes.reserve(static_cast<std::size_t>(comments) * kCommentLength);
  for (int c = 0; c < comments; ++c) {
    // Kesmer numbers run from 1 to 11: comment 0 is for kesmer 1, comment 1 for kesmer 8, comment
    // 2 for kesmer 4.
    commentBytes += commentRecord(static_cast<std::int16_t>(1 + (c * 7) % 11),
                                       static_cast<unsigned>(c));
  }
  writeFile(dir / "KESMER.CMT", commentBytes);
  // A reset of kesmer 4 gives the door its journal before any race, so an undo has something to
  // undo.
  const door::ProgramRun setUp = runOne(resetOneRun(kSetUpKesmer), dir, scratch / "set-up.log");
  if (setUp.exitCode != 0) throw std::runtime_error("the race door's reset failed:\n" + setUp.output);
}

DoorFiles readDoorFiles(const fs::path& dir) {
  DoorFiles files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Every entry is listed by name, directories included, but only regular files other than the
    // journal are read.
    const std::string name = entry.path().filename();
    files.names.push_back(name);
    if (name != kJournal && entry.is_regular_file()) {
      files.files[name] = readFile<Bytes>(entry.path());
    }
  }
  // Sorting makes the list independent of the order the directory iterator returns entries.
  std::ranges::sort(files.names);
  return files;
}

SerialOutcomes serialOutcomes(const RaceRun& a, const RaceRun& b, int users, int comments,
                              const fs::path& scratch) {
  // Each serial order gets its own fresh door under scratch; if a run faults or is refused while
  // running alone, the whole reference is unusable and an exception is thrown.
  const auto serial = [&](const std::string& name, const std::vector<const RaceRun*>& runs) {
    const fs::path dir = scratch / name;
    makeRaceDoor(dir, users, comments, scratch);
    for (const RaceRun* run : runs) {
      const door::ProgramRun result = runOne(*run, dir, scratch / (name + ".log"));
      const std::string fault = runFault(*run, result);
      if (!fault.empty() || refused(result)) {
        throw std::runtime_error(name + ": " + run->name + " did not run alone:\n" + fault);
      }
    }
    // With no race, the door itself is used both for checking and for the undo.
    Outcome outcome = outcomeOf(dir, dir, scratch);
    fs::remove_all(dir);
    return outcome;
  };
  return {serial("a-then-b", {&a, &b}), serial("b-then-a", {&b, &a}), serial("a-alone", {&a}),
          serial("b-alone", {&b})};
}

const char* serialName(Serial serial) {
  switch (serial) {
    case Serial::kAThenB:
      return "a-then-b";
    case Serial::kBThenA:
      return "b-then-a";
    case Serial::kAAlone:
      return "a-alone";
    case Serial::kBAlone:
      return "b-alone";
    case Serial::kNone:
      break;
  }
  return "none";
}

RaceResult runRace(const RaceRun& a, const RaceRun& b, std::chrono::microseconds bAfter,
                   const RacePlace& place, int users, int comments, const SerialOutcomes& serial) {
  makeRaceDoor(place.doorDir, users, comments, place.scratch);
  const auto zero = std::chrono::microseconds(0);
  // A negative bAfter delays a instead of b: bAfter of -300 us starts a 300 us after b.
  std::vector<door::ProgramRun> runs = door::runPrograms(
      {{place.dirA, a.input, place.scratch / "a.log", door::skipPausesEnvironment(), a.arguments,
        std::max(zero, -bAfter)},
       {place.dirB, b.input, place.scratch / "b.log", door::skipPausesEnvironment(), b.arguments,
        std::max(zero, bAfter)}},
      kTimeoutSeconds);

  RaceResult result;
  result.aRefused = refused(runs[0]);
  result.bRefused = refused(runs[1]);
  result.fault = runFault(a, runs[0]) + runFault(b, runs[1]);
  // At least one of the two runs must get the lock.
  if (result.aRefused && result.bRefused) result.fault += "both runs were refused";
  // When either run faulted, the files are not judged at all.
  if (!result.fault.empty()) return result;

  const Outcome raced = outcomeOf(place.checkDir, place.undoDir, place.scratch);
  // A refused run counts as not run: only the other alone is allowed then.
  std::vector<std::pair<Serial, const Outcome*>> allowed;
  if (result.aRefused) {
    allowed = {{Serial::kBAlone, &serial.bAlone}};
  } else if (result.bRefused) {
    allowed = {{Serial::kAAlone, &serial.aAlone}};
  } else {
    allowed = {{Serial::kAThenB, &serial.aThenB}, {Serial::kBThenA, &serial.bThenA}};
  }
  std::string differences;
  for (const auto& [order, outcome] : allowed) {
    // The first allowed order whose outcome matches is recorded; the differences are collected
    // only for the failure message.
    if (raced == *outcome) {
      result.matched = order;
      return result;
    }
    differences += std::string("\n  not ") + serialName(order) + ": " +
                   outcomeDifference(raced, *outcome);
  }
  result.fault = a.name + " beside " + b.name + " ended in no serial order:" + differences;
  return result;
}

void RaceTally::add(const RaceResult& result) {
  ++races;
  if (!result.fault.empty()) ++faults;
  if (result.matched != Serial::kNone) ++matched[result.matched];
  // Counts refused runs, not races, so one race can add two.
  refused += (result.aRefused ? 1 : 0) + (result.bRefused ? 1 : 0);
}

std::string RaceTally::figures(const std::string& name) const {
  std::string line = "races " + name + ": races=" + std::to_string(races);
  // Orders appear in a fixed sequence, and an order that never matched shows as 0.
  for (Serial serial : {Serial::kAThenB, Serial::kBThenA, Serial::kAAlone, Serial::kBAlone}) {
    const auto found = matched.find(serial);
    line += std::string(" ") + serialName(serial) + "=" +
            std::to_string(found == matched.end() ? 0 : found->second);
  }
  return line + " refused=" + std::to_string(refused) + " faults=" + std::to_string(faults);
}

const std::vector<RaceCase>& raceCases() {
  // Built once, on the first call, and shared by every later call.
  static const std::vector<RaceCase> cases = {
      {"TwoResets", "two resets", [](const std::string& w) { return resetOneRun(3, w); },
       [](const std::string& w) { return resetOneRun(5, w); }},
      {"ResetBesideUndo", "reset beside undo",
       [](const std::string& w) { return resetOneRun(3, w); }, undoRun},
      {"TwoUndos", "two undos", undoRun, undoRun},
      {"ResetAllBesideResetOne", "choice 3 beside choice 2", resetAllRun,
       [](const std::string& w) { return resetOneRun(5, w); }},
      {"CommandBesideChoice2", "--reset all beside choice 2",
       [](const std::string& w) { return resetCommandRun("all", false, w); },
       [](const std::string& w) { return resetOneRun(5, w); }},
      // A dry run changes nothing: whichever order it ends as, the files are the other
      // run's.
      {"DryRunBesideUndo", "--dry-run --reset 3 beside --undo",
       [](const std::string& w) { return resetCommandRun("3", true, w); }, undoRun},
  };
  return cases;
}

RaceTally raceEveryStart(const RaceCase& raceCase, const std::vector<RaceStart>& starts,
                         const RacePlace& place, int users, int comments,
                         const fs::path& scratch) {
  RaceTally tally;
  // The runs a case makes depend only on the lock wait, so the serial outcomes for a given wait
  // are computed once and reused for every start that uses it.
  std::map<std::string, SerialOutcomes> serial;  // by lock wait
  for (const RaceStart& start : starts) {
    const RaceRun a = raceCase.a(start.lockWait);
    const RaceRun b = raceCase.b(start.lockWait);
    if (!serial.contains(start.lockWait)) {
      serial.emplace(start.lockWait, serialOutcomes(a, b, users, comments, scratch));
    }
    // Labels any failure from this race with both runs and b's start offset.
    SCOPED_TRACE(a.name + " beside " + b.name + ", b after " +
                 std::to_string(start.bAfter.count()) + " us");
    const RaceResult result =
        runRace(a, b, start.bAfter, place, users, comments, serial.at(start.lockWait));
    tally.add(result);
    EXPECT_EQ(result.fault, "");
  }
  return tally;
}

}  // namespace kesmaint::races
