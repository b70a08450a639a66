// One reset or undo at a time across machines, and the undo from any of them: two
// mounts of one volume stand for two machines, and the files are checked on the
// brick, the server's copy. Run by the cluster-load script (see CMakeLists.txt),
// which mounts the volume, names its state directory in KESMAINT_CLUSTER_STATE and
// the script that manages it in KESMAINT_CLUSTER_PAIR; disabled otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/door/door_testutil.h"
#include "tests/races/race_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::races {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The door files a reset changes, which its undo must put back byte for byte.
const char* const kDoorFiles[] = {"KESMER.USR", "KEsmer.ToT", "KESMER.CMT"};

fs::path clusterState() {
  const char* state = std::getenv("KESMAINT_CLUSTER_STATE");
  return state != nullptr ? fs::path(state) : fs::path();
}

// The volume's script run for mount `mount` ("client-pid" or "remount"): its exit
// code and what it wrote on standard output.
struct PairAnswer {
  int exitCode = -1;
  std::string output;
};
PairAnswer pairCommand(const std::string& action, const std::string& mount) {
  const char* script = std::getenv("KESMAINT_CLUSTER_PAIR");
  if (script == nullptr) return {};
  const std::string command = std::string("'") + script + "' " + action + " '" +
                              clusterState().string() + "' " + mount;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  PairAnswer answer;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) answer.output += buffer;
  const int status = ::pclose(pipe);
  answer.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return answer;
}

// The last number the output shows after the last `label`: how far a pass has got.
long lastNumberAfter(const std::string& output, const std::string& label) {
  const std::size_t at = output.rfind(label);
  if (at == std::string::npos) return -1;
  long last = -1;
  long number = -1;
  for (std::size_t i = at + label.size(); i < output.size(); ++i) {
    const char ch = output[i];
    if (ch >= '0' && ch <= '9') {
      number = (number < 0 ? 0 : number * 10) + (ch - '0');
    } else if (number >= 0) {
      last = number;
      number = -1;
    }
  }
  return last;
}

void expectDoorRestored(const DoorFiles& after, const DoorFiles& before) {
  for (const char* name : kDoorFiles) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(after.files.contains(name));
    EXPECT_EQ(differenceOf(after.files.at(name), before.files.at(name)), "");
  }
}

class ClusterLock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(clusterState().empty()) << "run through tests/cluster/cluster-load";
  }
  fs::path onA(const std::string& name) const { return clusterState() / "a" / name; }
  fs::path onB(const std::string& name) const { return clusterState() / "b" / name; }
  fs::path onBrick(const std::string& name) const { return clusterState() / "brick" / name; }

  ScratchDir scratch_;
};

// A reset made through one mount, undone through the other: the journal names the
// directory and its files by what every mount sees alike.
TEST_F(ClusterLock, DISABLED_UndoFromTheOtherMount) {
  constexpr int kUsers = 5000;
  constexpr int kComments = 1000;
  for (const RaceRun& reset : {resetOneRun(3), resetAllRun()}) {
    SCOPED_TRACE(reset.name);
    makeRaceDoor(onA("undo"), kUsers, kComments, scratch_.path());
    const DoorFiles before = readDoorFiles(onBrick("undo"));
    const door::ProgramRun made =
        door::runProgram(onA("undo"), reset.input, scratch_.path() / "reset.log",
                         door::skipPausesEnvironment(), 120, reset.arguments);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_NE(readDoorFiles(onBrick("undo")).files.at("KESMER.USR"), before.files.at("KESMER.USR"));

    const door::ProgramRun undone =
        door::runProgram(onB("undo"), "", scratch_.path() / "undo.log", {}, 120,
                         {"--undo", "DOOR.CFG"});
    EXPECT_EQ(undone.exitCode, 0) << undone.output;
    expectDoorRestored(readDoorFiles(onBrick("undo")), before);
  }
}

// Two operators on two machines at once, started together and milliseconds apart:
// as on one machine, every race ends as a serial order of the two.
TEST_F(ClusterLock, DISABLED_TwoOperatorsOnTwoMounts) {
  // Small: every race is judged by an undo, which takes a round trip to the brick
  // per record; a reset's runs still take long enough to overlap.
  constexpr int kUsers = 2000;
  constexpr int kComments = 500;
  const std::vector<RaceStart> starts = {{milliseconds(0), ""},
                                         {milliseconds(3), ""},
                                         {milliseconds(-3), ""},
                                         {milliseconds(0), "0"}};
  // Run a through mount a, b through mount b, the judging undo through mount b.
  const RacePlace place{onA("race"), onA("race"), onB("race"), onBrick("race"), onB("race"),
                        scratch_.path()};
  for (const RaceCase& raceCase : raceCases()) {
    const RaceTally tally =
        raceEveryStart(raceCase, starts, place, kUsers, kComments, scratch_.path());
    door::reportFigures(tally.figures(std::string(raceCase.name) + " across two mounts"));
  }
}

// The machine running a reset dies in the middle of it (its mount's client is
// killed): the other machine can lock every user record within seconds, and its
// undo puts every file back byte for byte.
TEST_F(ClusterLock, DISABLED_UndoAfterTheResettingMountDies) {
  const int users = door::settingFromEnvironment("KESMAINT_CLUSTER_DEATH_USERS", 30000);
  constexpr int kComments = 5000;
  makeRaceDoor(onA("dies"), users, kComments, scratch_.path());
  const DoorFiles before = readDoorFiles(onBrick("dies"));
  const PairAnswer client = pairCommand("client-pid", "a");
  ASSERT_EQ(client.exitCode, 0);
  const pid_t clientPid = static_cast<pid_t>(std::stol(client.output));
  ASSERT_GT(clientPid, 0);
  // Mount a comes back for whatever runs next, however this test ends.
  struct Remount {
    ~Remount() { EXPECT_EQ(pairCommand("remount", "a").exitCode, 0); }
  } remount;

  // The client is killed once the reset's progress shows a third of the users done.
  const fs::path log = scratch_.path() / "dying.log";
  std::atomic<bool> ended{false};
  std::atomic<long> killedAtUsers{-1};
  std::atomic<long long> killedAtMs{-1};
  const auto started = std::chrono::steady_clock::now();
  std::thread killer([&] {
    while (!ended) {
      const long done = lastNumberAfter(readFile(log), "User Record Cleared:");
      if (done >= users / 3) {
        ::kill(clientPid, SIGKILL);
        killedAtUsers = done;
        killedAtMs = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() -
                                                              started)
                         .count();
        return;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  const RaceRun reset = resetAllRun();
  const door::ProgramRun dying = door::runProgram(onA("dies"), reset.input, log,
                                                  door::skipPausesEnvironment(), 120,
                                                  reset.arguments);
  ended = true;
  killer.join();
  ASSERT_GE(killedAtUsers, 0) << "the reset ended before its mount could be killed:\n"
                              << dying.output;
  EXPECT_NE(dying.exitCode, 0);

  // Every user record can be locked from the other mount: the dead client's locks
  // are gone with it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const int userFile = ::open(onB("dies/KESMER.USR").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(userFile, 0);
  struct flock all {};
  all.l_type = F_WRLCK;
  all.l_whence = SEEK_SET;
  bool locked = false;
  while (!(locked = ::fcntl(userFile, F_OFD_SETLK, &all) == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  const auto relockMs =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started).count() -
      killedAtMs;
  ::close(userFile);
  ASSERT_TRUE(locked) << "the user records are still locked 30 s after the mount died";

  const door::ProgramRun undone =
      door::runProgram(onB("dies"), "", scratch_.path() / "undo.log", {}, 300,
                       {"--lock-wait", "10", "--undo", "DOOR.CFG"});
  EXPECT_EQ(undone.exitCode, 0) << undone.output;
  expectDoorRestored(readDoorFiles(onBrick("dies")), before);
  door::reportFigures("cluster mount dies: users=" + std::to_string(users) +
                      " killed_after_ms=" + std::to_string(killedAtMs) +
                      " users_done=" + std::to_string(killedAtUsers) +
                      " relocked_after_ms=" + std::to_string(relockMs) +
                      " undo_exit=" + std::to_string(undone.exitCode));
}

}  // namespace
}  // namespace kesmaint::races
