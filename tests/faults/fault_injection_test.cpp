// Every call that changes the door's files during a reset, failed in turn: the first
// write, the second, ... the last; the same for positioned writes, renames, links,
// unlinks, fsyncs, fdatasyncs and lock requests; each with EIO, ENOSPC and EACCES.
// After each failed run
// the program must have ended with the fatal report naming the error, the files must
// hold a consistent state (every record done or untouched, the door's bytes as they
// were, the comments file whole), and a later run must finish the reset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/door/door_testutil.h"
#include "tests/faults/reset_fixture_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::door {
namespace {
namespace fs = std::filesystem;

const std::vector<std::string> kKinds = {"write",  "pwrite", "rename",    "link",
                                         "unlink", "fsync",  "fdatasync", "lock"};

struct Errno {
  const char* name;
  int value;
};
constexpr Errno kErrnos[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}};

// The error the report must name when a call of `kind` fails with `error`.
std::string expectedReport(const std::string& kind, int error) {
  if (error == EIO) return "Device I/O error";
  // A lock refused for any other cause reads as the door holding the bytes.
  if (kind == "lock") return "Permission denied";
  return error == ENOSPC ? "Disk full" : "Path/File access error";
}

class FaultRun {
 public:
  FaultRun() : dir_(scratch_.path() / "door") {
    fs::create_directory(dir_);
    writeDoorTextFiles(dir_);
    dir_ = fs::canonical(dir_);
  }

  const fs::path& dir() const { return dir_; }

  void reset(const DoorState& state) { writeDoorState(dir_, state); }

  // Runs the program under the preload library; with no `kind` it only counts.
  // Either way the pauses after choice 3 are skipped.
  ProgramRun run(const std::string& input, const std::string& kind = "", int at = 0,
                 const char* error = "", const std::vector<std::string>& more = {},
                 const std::vector<std::string>& arguments = {"DOOR.CFG"}) {
    fs::remove(reportFile());
    std::vector<std::string> environment = skipPausesEnvironment();
    environment.insert(environment.end(), more.begin(), more.end());
    environment.push_back("KESMAINT_FAULT_DIR=" + dir_.string());
    environment.push_back("KESMAINT_FAULT_REPORT=" + reportFile().string());
    if (!kind.empty()) {
      environment.push_back("KESMAINT_FAULT_KIND=" + kind);
      environment.push_back("KESMAINT_FAULT_AT=" + std::to_string(at));
      environment.push_back(std::string("KESMAINT_FAULT_ERRNO=") + error);
    }
    return runProgram(dir_, input, scratch_.path() / "out.log", environment, 60, arguments);
  }

  // `kesmaint --undo`, with a call failed as run() does.
  ProgramRun undo(const std::string& kind = "", int at = 0, const char* error = "") {
    return run("", kind, at, error, {}, {"--undo", "DOOR.CFG"});
  }

  // Runs the program with a symbolic link to `target` put in place of TEMP.CMT at
  // `when` ("unlink" or "rename", see the preload library).
  ProgramRun runPlanting(const std::string& input, const std::string& when,
                         const fs::path& target) {
    return run(input, "", 0, "",
               {"KESMAINT_PLANT_NAME=TEMP.CMT", "KESMAINT_PLANT_WHEN=" + when,
                "KESMAINT_PLANT_LINK=" + target.string()});
  }

  // Whether the last run's report says the link was planted.
  bool planted() const {
    const auto bytes = readBytes(reportFile());
    return bytes && std::string(bytes->begin(), bytes->end()).find("planted ") != std::string::npos;
  }

  const fs::path& scratch() const { return scratch_.path(); }

  // The counts of the last run, and the call it failed ("" when none).
  std::map<std::string, long> counts(std::string* fired = nullptr) const {
    std::map<std::string, long> result;
    const auto bytes = readBytes(reportFile());
    std::istringstream lines(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("fired ", 0) == 0) {
        if (fired != nullptr) *fired = line;
        continue;
      }
      std::istringstream fields(line);
      std::string kind;
      long n = 0;
      if (fields >> kind >> n) result[kind] = n;
    }
    return result;
  }

 private:
  fs::path reportFile() const { return scratch_.path() / "faults.report"; }

  ScratchDir scratch_;
  fs::path dir_;
};

// Each door file in which `after` differs from `expected`: its name and how.
std::vector<std::string> fileDifferences(const DoorState& after, const DoorState& expected) {
  const std::pair<const char*, std::string> files[] = {
      {"KESMER.USR", differenceOf(after.users, expected.users)},
      {"KEsmer.ToT", differenceOf(after.totals, expected.totals)},
      {"KESMER.CMT", differenceOf(after.comments, expected.comments)},
      {"TEMP.CMT", differenceOf(after.temp, expected.temp)},
  };
  std::vector<std::string> differences;
  for (const auto& [name, difference] : files) {
    if (!difference.empty()) differences.push_back(name + (": " + difference));
  }
  return differences;
}

struct Scenario {
  const char* name;
  int scope;  // 0: choice 3; n: choice 2 for kesmer n
  std::string input() const { return scope == 0 ? resetAllInput() : resetOneInput(scope); }
};

constexpr Scenario kScenarios[] = {{"reset_all", 0}, {"reset_one", kFixtureKesmer}};

// A failure, and the test list, name the scenario rather than dump its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// The preload library sees the calls a reset makes on the door's files, and only
// those: a clean run counts the calls of each step the reset takes. The fixture's
// users, and its comments, each fit in one run: one lock, write and unlock for them.
TEST(FaultInjector, CountsTheCallsOfAReset) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    FaultRun fault;
    fault.reset(fixtureState());
    const ProgramRun run = fault.run(scenario.input());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto counts = fault.counts();
    if (scenario.scope == 0) {
      EXPECT_GE(counts.at("pwrite") + counts.at("write"), 1 + 10);
      EXPECT_GE(counts.at("lock"), 2 + 20);
      EXPECT_GE(counts.at("unlink"), 1);
    } else {
      // Users, totals, then the comments kept written in one go.
      EXPECT_GE(counts.at("pwrite") + counts.at("write"), 1 + 1 + 1);
      EXPECT_GE(counts.at("lock"), 2 + 2 + 2 + 1) << "users, totals, comments, tail";
      EXPECT_GE(counts.at("unlink"), 1) << "the stale TEMP.CMT is removed";
      EXPECT_GE(counts.at("rename"), 1);
      EXPECT_GE(counts.at("fsync"), 1);
    }
    // The journal: once before the users' one batch (the entries before it go with
    // it), and for a reset of one once more before the copy takes the comments
    // file's place.
    EXPECT_EQ(counts.at("fdatasync"), scenario.scope == 0 ? 1 : 2);
    EXPECT_EQ(differenceOf(readDoorState(fault.dir()).users,
                           resetState(fixtureState(), scenario.scope).users),
              "");
  }
}

// One call of a reset as the preload library traced it: its kind and the names it
// touches (at least one), the one it makes or replaces last.
struct TracedCall {
  std::string kind;
  std::vector<std::string> names;
  bool touches(const std::string& name) const {
    return std::ranges::find(names, name) != names.end();
  }
};

std::vector<TracedCall> readTrace(const fs::path& trace) {
  const auto bytes = readBytes(trace);
  std::istringstream lines(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
  std::vector<TracedCall> calls;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    TracedCall call;
    fields >> call.kind;
    for (std::string path; fields >> path;) {
      call.names.push_back(fs::path(path).filename().string());
    }
    if (!call.names.empty()) calls.push_back(call);
  }
  return calls;
}

// The order that lets a reset stopped anywhere, by a crash included, be undone: the
// journal's name on disk (a sync of the directory) before the user file is first
// written; no write to the user file while a journal write before it is not yet
// forced to disk; and the comments file's second name made and on disk before the
// file loses its own (deleted by a reset of all, replaced by one of one).
TEST(FaultInjector, JournalAndKeptNameReachTheDiskFirst) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    FaultRun fault;
    fault.reset(fixtureState());
    const fs::path trace = fault.scratch() / "calls.trace";
    const ProgramRun run =
        fault.run(scenario.input(), "", 0, "", {"KESMAINT_FAULT_TRACE=" + trace.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string door = fault.dir().filename().string();
    bool directorySynced = false;
    bool journalUnsynced = false;
    bool linked = false;
    bool linkSynced = false;
    int userWrites = 0;
    int journalSyncs = 0;
    bool commentsGone = false;
    for (const TracedCall& call : readTrace(trace)) {
      SCOPED_TRACE(call.kind + " " + call.names.back());
      const bool sync = call.kind == "fsync" || call.kind == "fdatasync";
      if (sync && call.touches(door)) {
        directorySynced = true;
        linkSynced = linked;
      } else if (call.touches("KESMAINT.UND")) {
        if (sync) ++journalSyncs;
        if (sync || call.kind == "write") journalUnsynced = !sync;
      } else if (call.touches("KESMER.USR") && !sync) {
        EXPECT_TRUE(directorySynced) << "the journal's name is not yet on disk";
        EXPECT_FALSE(journalUnsynced) << "the journal's last write is not yet on disk";
        ++userWrites;
      } else if (call.kind == "link") {
        EXPECT_EQ(call.names, (std::vector<std::string>{"KESMER.CMT", "KESMAINT.UNC"}));
        linked = true;
      } else if (!commentsGone && call.names.back() == "KESMER.CMT" &&
                 (call.kind == "unlink" || call.kind == "rename")) {
        EXPECT_TRUE(linkSynced) << "the comments file's second name is not yet on disk";
        commentsGone = true;
      }
    }
    EXPECT_GE(userWrites, 1);
    EXPECT_GE(journalSyncs, 1);
    EXPECT_TRUE(commentsGone);
  }
}

// A file system that cannot exchange two names (EINVAL, as NFS answers): the copy
// takes the comments file's place by a plain rename, and the reset completes.
TEST(FaultInjector, ReplacesWhereNamesCannotBeExchanged) {
  FaultRun fault;
  const DoorState before = fixtureState();
  fault.reset(before);
  const ProgramRun run = fault.run(resetOneInput(kFixtureKesmer), "rename", 1, "22");
  std::string fired;
  const auto counts = fault.counts(&fired);
  ASSERT_FALSE(fired.empty());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(counts.at("rename"), 2) << "the exchange, then the rename";
  const DoorState after = readDoorState(fault.dir());
  const DoorState done = resetState(before, kFixtureKesmer);
  EXPECT_EQ(differenceOf(after.comments, done.comments), "");
  EXPECT_EQ(differenceOf(after.temp, done.temp), "");
}

class FaultInjection : public ::testing::TestWithParam<std::tuple<Scenario, std::string>> {};

// Each call of one kind failed in turn, with each error.
TEST_P(FaultInjection, EveryFailedCallLeavesTheFilesWhole) {
  const auto& [scenario, kind] = GetParam();
  const DoorState before = fixtureState();
  const DoorState done = resetState(before, scenario.scope);
  FaultRun fault;
  fault.reset(before);
  ASSERT_EQ(fault.run(scenario.input()).exitCode, 0);
  const long calls = fault.counts()[kind];

  int injected = 0;
  int waitedOut = 0;
  std::vector<std::string> violations;
  for (long at = 1; at <= calls; ++at) {
    for (const Errno& error : kErrnos) {
      const std::string label = std::string(scenario.name) + ": " + kind + " #" +
                                std::to_string(at) + " failed with " + error.name;
      fault.reset(before);
      const ProgramRun run = fault.run(scenario.input(), kind, static_cast<int>(at), error.name);
      std::string fired;
      fault.counts(&fired);
      if (fired.empty()) {
        violations.push_back(label + ": the call was never made");
        continue;
      }
      ++injected;
      // A lock request refused with EACCES is what another program holding the bytes
      // looks like: the program tries again and, the refusal being a single one,
      // finishes the reset. A refused release still ends it.
      if (kind == "lock" && error.value == EACCES && run.exitCode == 0) {
        ++waitedOut;
        for (const std::string& v : fileDifferences(readDoorState(fault.dir()), done)) {
          violations.push_back(label + ": after the wait " + v);
        }
        continue;
      }
      const std::string expected = expectedReport(kind, error.value);
      if (run.exitCode != 255 || fatalReportText(run.output) != expected) {
        violations.push_back(label + ": expected the report \"" + expected +
                             "\" and exit 255, got exit " + std::to_string(run.exitCode) +
                             ", output:\n" + run.output);
      }
      for (const std::string& v :
           partialResetFaults(before, done, readDoorState(fault.dir()), scenario.scope)) {
        violations.push_back(label + ": " + v);
      }
      // The operator runs the reset again once the cause is put right.
      const ProgramRun again = fault.run(scenario.input());
      const DoorState after = readDoorState(fault.dir());
      if (again.exitCode != 0) {
        violations.push_back(label + ": the next run ended with " + std::to_string(again.exitCode) +
                             ":\n" + again.output);
      } else {
        for (const std::string& v : fileDifferences(after, done)) {
          violations.push_back(label + ": after the next run " + v);
        }
      }
    }
  }
  reportFigures("faults: reset=" + std::string(scenario.name) + " kind=" + kind +
                " calls=" + std::to_string(calls) + " injected=" + std::to_string(injected) +
                " violations=" + std::to_string(violations.size()));
  if (kind == "lock") {
    EXPECT_GT(waitedOut, 0) << "no refused lock was waited out";
  }
  for (std::size_t i = 0; i < violations.size() && i < 20; ++i) ADD_FAILURE() << violations[i];
  EXPECT_TRUE(violations.empty()) << violations.size() << " violations";
}

// A scenario and a kind of call, named as "reset_one_link".
std::string scenarioAndKind(
    const ::testing::TestParamInfo<std::tuple<Scenario, std::string>>& param) {
  return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param);
}

INSTANTIATE_TEST_SUITE_P(AllCalls, FaultInjection,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::ValuesIn(kKinds)),
                         scenarioAndKind);

// Somebody who can write to the door directory plants a symbolic link at TEMP.CMT,
// leading out of it to a file that does not exist or to one that does: before the
// run, just after the program removes the stale TEMP.CMT, or just before the copy
// takes the comments file's place. The program, run by root, must create, write,
// chown or chmod nothing outside the door directory, never leave KESMER.CMT a link,
// and either finish the reset (the link planted before the run is simply removed)
// or stop with "File already exists" and the comments file whole; the next run
// finishes the reset.
TEST(PlantedLink, NothingOutsideTheDoorDirectoryIsTouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "the attack is on an operator running as root";
  constexpr uid_t kDoorUser = 1234;
  constexpr mode_t kCommentsMode = 0640;
  constexpr mode_t kOutsideMode = 0600;
  const std::string kOutside = "not the door's";
  struct Case {
    const char* when;  // "" before the run
    bool outsideExists;
  };
  const Case cases[] = {{"", false},      {"", true},       {"unlink", false},
                        {"unlink", true}, {"rename", false}, {"rename", true}};
  const DoorState before = fixtureState();
  const DoorState done = resetState(before, kFixtureKesmer);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("planted ") + (*c.when ? c.when : "before the run") +
                 (c.outsideExists ? ", leading to a file" : ", leading nowhere"));
    FaultRun fault;
    fault.reset(before);
    const fs::path comments = fault.dir() / "KESMER.CMT";
    ASSERT_EQ(::chown(comments.c_str(), kDoorUser, kDoorUser), 0);
    ASSERT_EQ(::chmod(comments.c_str(), kCommentsMode), 0);
    const fs::path outside = fault.scratch() / "outside";
    if (c.outsideExists) {
      writeBytes(outside, Bytes(kOutside.begin(), kOutside.end()));
      ASSERT_EQ(::chmod(outside.c_str(), kOutsideMode), 0);
    }
    auto outsideUntouched = [&]() -> ::testing::AssertionResult {
      struct stat info {};
      const bool exists = ::lstat(outside.c_str(), &info) == 0;
      if (exists != c.outsideExists) return ::testing::AssertionFailure() << "created";
      if (!exists) return ::testing::AssertionSuccess();
      if (readBytes(outside) != Bytes(kOutside.begin(), kOutside.end()))
        return ::testing::AssertionFailure() << "written";
      if (info.st_uid != 0 || info.st_gid != 0) return ::testing::AssertionFailure() << "chowned";
      if ((info.st_mode & 07777) != kOutsideMode)
        return ::testing::AssertionFailure() << "chmodded";
      return ::testing::AssertionSuccess();
    };
    auto commentsFile = [&] {
      struct stat info {};
      EXPECT_EQ(::lstat(comments.c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode)) << "KESMER.CMT is no regular file";
      EXPECT_EQ(info.st_uid, kDoorUser);
      EXPECT_EQ(info.st_mode & 07777, kCommentsMode);
      return readBytes(comments);
    };

    ProgramRun run;
    if (*c.when == '\0') {
      fs::remove(fault.dir() / "TEMP.CMT");
      fs::create_symlink(outside, fault.dir() / "TEMP.CMT");
      run = fault.run(resetOneInput(kFixtureKesmer));
      ASSERT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(differenceOf(commentsFile(), done.comments), "");
    } else {
      run = fault.runPlanting(resetOneInput(kFixtureKesmer), c.when, outside);
      ASSERT_TRUE(fault.planted());
      EXPECT_EQ(run.exitCode, 255) << run.output;
      EXPECT_EQ(fatalReportText(run.output), "File already exists") << run.output;
      EXPECT_EQ(differenceOf(commentsFile(), before.comments), "");
      EXPECT_EQ(partialResetFaults(before, done, readDoorState(fault.dir()), kFixtureKesmer),
                std::vector<std::string>{});
      EXPECT_TRUE(outsideUntouched());
      run = fault.run(resetOneInput(kFixtureKesmer));
      ASSERT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(differenceOf(commentsFile(), done.comments), "");
    }
    EXPECT_TRUE(outsideUntouched());
    EXPECT_FALSE(fs::exists(fs::symlink_status(fault.dir() / "TEMP.CMT")));
  }
}

// The door's files with TEMP.CMT left out, which an undo neither needs nor removes.
DoorState withoutTemp(DoorState state) {
  state.temp.reset();
  return state;
}

// The ways a run is stopped at a call: killed just before it, or the call failed.
constexpr const char* kStops[] = {"KILL", "ENOSPC"};

class UndoAfterStop : public ::testing::TestWithParam<std::tuple<Scenario, std::string>> {};

// A reset stopped at each call of one kind (killed, or the call failed), then undone:
// with the door idle meanwhile, its files are back as they were before the reset.
// Then the same for the undo: each of its calls stopped in turn, and the undo run
// again finishes the job without restoring anything twice.
TEST_P(UndoAfterStop, EveryStopIsUndone) {
  const auto& [scenario, kind] = GetParam();
  const DoorState before = fixtureState();
  FaultRun fault;
  fault.reset(before);
  ASSERT_EQ(fault.run(scenario.input()).exitCode, 0);
  const long resetCalls = fault.counts()[kind];
  ASSERT_EQ(fault.undo().exitCode, 0);
  const long undoCalls = fault.counts()[kind];
  ASSERT_TRUE(
      fileDifferences(withoutTemp(readDoorState(fault.dir())), withoutTemp(before)).empty());

  std::vector<std::string> violations;
  auto check = [&](const std::string& label, const ProgramRun& undo) {
    if (undo.exitCode != 0 && undo.exitCode != 1) {
      violations.push_back(label + ": the undo ended with " + std::to_string(undo.exitCode) +
                           ":\n" + undo.output);
    }
    for (const std::string& v :
         fileDifferences(withoutTemp(readDoorState(fault.dir())), withoutTemp(before))) {
      violations.push_back(label + ": after the undo " + v);
    }
  };
  for (const char* stop : kStops) {
    for (long at = 1; at <= resetCalls; ++at) {
      const std::string label = std::string(scenario.name) + ": reset stopped at " + kind +
                                " #" + std::to_string(at) + " by " + stop;
      fault.reset(before);
      fault.run(scenario.input(), kind, static_cast<int>(at), stop);
      check(label, fault.undo());
    }
    for (long at = 1; at <= undoCalls; ++at) {
      const std::string label = std::string(scenario.name) + ": undo stopped at " + kind + " #" +
                                std::to_string(at) + " by " + stop;
      fault.reset(before);
      fault.run(scenario.input());
      const ProgramRun stopped = fault.undo(kind, static_cast<int>(at), stop);
      if (stopped.exitCode == 0) violations.push_back(label + ": the undo was not stopped");
      const ProgramRun again = fault.undo();
      // Stopped after the journal was marked used, the undo was complete already.
      const bool complete = again.exitCode == 1 &&
                            again.output.find("undone already") != std::string::npos;
      if (again.exitCode != 0 && !complete) {
        violations.push_back(label + ": the second undo ended with " +
                             std::to_string(again.exitCode) + ":\n" + again.output);
      }
      check(label, again);
    }
  }
  reportFigures("undo after stops: reset=" + std::string(scenario.name) + " kind=" + kind +
                " reset calls=" + std::to_string(resetCalls) +
                " undo calls=" + std::to_string(undoCalls) +
                " violations=" + std::to_string(violations.size()));
  for (std::size_t i = 0; i < violations.size() && i < 20; ++i) ADD_FAILURE() << violations[i];
  EXPECT_TRUE(violations.empty()) << violations.size() << " violations";
}

INSTANTIATE_TEST_SUITE_P(AllCalls, UndoAfterStop,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::ValuesIn(kKinds)),
                         scenarioAndKind);

// A file system that gives a file no second name (EPERM at the link, as FAT answers
// and as a system refusing links to others' files does): both resets complete as
// they would without an undo, and the undo puts the marks and totals back and says
// that it cannot bring the comments back.
TEST(FaultInjector, ResetsWhereFilesGetNoSecondName) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    FaultRun fault;
    const DoorState before = fixtureState();
    fault.reset(before);
    ProgramRun run = fault.run(scenario.input(), "link", 1, "EPERM");
    std::string fired;
    fault.counts(&fired);
    ASSERT_FALSE(fired.empty()) << "no link was made";
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const DoorState done = resetState(before, scenario.scope);
    EXPECT_EQ(fileDifferences(readDoorState(fault.dir()), done), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(fault.dir() / "KESMAINT.UNC"));

    run = fault.undo();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Comments not restored: the reset could not keep them"),
              std::string::npos)
        << run.output;
    DoorState undone = before;
    undone.comments = done.comments;
    undone.temp = done.temp;
    EXPECT_EQ(fileDifferences(readDoorState(fault.dir()), undone), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kesmaint::door
