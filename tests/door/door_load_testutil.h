// The resets against a busy door, as one reusable run: the door simulator updates
// user records, the totals record and the comments file from several processes while
// the program runs choice 3 and choice 2 round after round. Between rounds the
// simulator is paused and every byte the door owns is checked against the updates it
// made: no update may be lost, no door byte changed, no mark cleared outside the
// reset's kesmer, and each reset is either done or (after "Permission denied") left
// consistent.
//
// The simulator and the program may reach the door directory by different paths
// (two mounts of one shared file system stand for two machines).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/door/door_testutil.h"

namespace kesmaint::door {

struct DoorLoadSetup {
  std::filesystem::path doorDir;     // where the simulator runs and the files are made
  std::filesystem::path programDir;  // where the program runs: the same directory
  std::filesystem::path checkDir;    // where the files are read between rounds
  std::filesystem::path scratch;     // outside the door directory, for the program's output
  int rounds = 20;
  int nodes = 3;
  unsigned seed = 1;
  int thinkMicros = 1000;
  int holdMicros = 200;
  // After each reset, `kesmaint --undo`, run again while a lock the door holds stops
  // it; the round's check then expects every kesmer as the door made it.
  bool undo = false;
};

// Rounds, nodes and the rest from KESMAINT_DOOR_ROUNDS (default `rounds`),
// KESMAINT_DOOR_NODES (3), KESMAINT_DOOR_SEED (from the clock),
// KESMAINT_DOOR_THINK_US (1000: how long each node rests between updates) and
// KESMAINT_DOOR_HOLD_US (200: how long it at most holds a lock), for longer soaks by
// hand; every directory the same `dir`.
DoorLoadSetup doorLoadSetupFromEnvironment(const std::filesystem::path& dir,
                                           const std::filesystem::path& scratch, int rounds);

struct DoorLoadOutcome {
  int finished = 0;  // rounds whose reset finished
  int refused = 0;   // rounds whose reset stopped with "Permission denied"
  int undone = 0;        // rounds whose undo finished
  int undoRefused = 0;   // undo runs stopped with "Permission denied" (and run again)
  std::uint64_t updates = 0;
  std::uint64_t appendRetries = 0;
  // Updates found lost, summed over every round's check: an update lost once is
  // missing, and counted, in every later check too.
  std::uint64_t lost = 0;
  std::uint64_t lostAtEnd = 0;  // found lost by the last round's check alone
  std::vector<std::string> violations;  // each prefixed with its round
};

// True when `run` stopped at a lock that another program held past the lock wait,
// the one way a reset or undo may stop and still pass. A fault in the program's own
// lock keeping ends it with "Internal error", and fails the test like any other end.
bool stoppedAtHeldLock(const ProgramRun& run);

// Writes the door's files into setup.doorDir, then runs the rounds.
DoorLoadOutcome runDoorLoad(const DoorLoadSetup& setup);

// "NAME: rounds=... lost=... violations=..." for reportFigures.
std::string doorLoadFigures(const std::string& name, const DoorLoadSetup& setup,
                            const DoorLoadOutcome& outcome);

// The test's verdict: nothing lost, no violation, at least 95% of the resets
// finished (a held lock is waited for, so few stop), and with undo every round undone.
void expectNothingLost(const DoorLoadSetup& setup, const DoorLoadOutcome& outcome);

}  // namespace kesmaint::door
