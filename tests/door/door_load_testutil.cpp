/*
 * Writes the door's starting files, starts the door simulator as a child process and runs the
 * program's resets round after round: odd rounds reset one kesmer (choice 2), even rounds reset
 * all (choice 3), each optionally followed by an undo. After each round the simulator is paused,
 * so its reported counts and a snapshot of the files describe one moment. Users, totals and
 * comments are then checked against the previous round's snapshot and counts, which carry forward
 * from round to round. The simulator is resumed only after the checks, and quit at the end for the
 * run's totals.
 */
#include "tests/door/door_load_testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/door/door_model.h"
#include "tests/door/door_testutil.h"
#include "tests/support/door_files.h"

namespace kesmaint::door {
namespace {
namespace fs = std::filesystem;

// User records written before the simulator starts; checkUsers expects the file to hold this many
// records plus the users the simulator has added.
constexpr int kInitialUsers = 24;

// What the simulator reports it has done, summed from its start.
struct DoorCounts {
  // Indexed [node][record]; records count from 1, so index 0 is unused. Every value is a running
  // total since the simulator started, not a per-round figure.
  std::array<std::array<std::uint64_t, kMaxUsers + 1>, kMaxNodes> userUpdates{};
  // Times the simulator set each mark, indexed [record][kesmer]; checkUsers uses only the
  // difference between two pauses.
  std::array<std::array<std::uint64_t, kKesmers + 1>, kMaxUsers + 1> markSets{};
  // Indexed [kesmer][tally]; tally 0 is counter 0, which a reset does not zero and which is
  // checked against its starting value.
  std::array<std::array<std::uint64_t, kTallies + 1>, kKesmers + 1> tallies{};
  std::array<std::uint64_t, kKesmers + 1> kesmerCounters{};
  std::array<std::uint64_t, kMaxNodes> totalsUpdates{};
  std::array<std::uint64_t, kMaxNodes> appends{};
  std::uint64_t usersAdded = 0;
  std::uint64_t appendRetries = 0;

  // Sums the user counter updates, totals counter updates, comment appends and added users; mark
  // sets, tallies and kesmer counters are not part of this figure.
  std::uint64_t updates() const {
    std::uint64_t total = usersAdded;
    for (const auto& node : userUpdates) {
      for (std::uint64_t n : node) total += n;
    }
    for (std::uint64_t n : totalsUpdates) total += n;
    for (std::uint64_t n : appends) total += n;
    return total;
  }
};

// kesmaint_door_sim as a child process, driven over its standard input and output.
class DoorSimulator {
 public:
  // Two pipes carry commands to the child's standard input and its replies back from its standard
  // output; a failed pipe throws std::runtime_error.
  DoorSimulator(const fs::path& dir, int nodes, unsigned seed, int thinkMicros, int holdMicros) {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      const std::string nodeText = std::to_string(nodes);
      const std::string seedText = std::to_string(seed);
      const std::string thinkText = std::to_string(thinkMicros);
      const std::string holdText = std::to_string(holdMicros);
      execl(KESMAINT_DOOR_SIM_PATH, "kesmaint_door_sim", "--dir", dir.c_str(), "--nodes",
            nodeText.c_str(), "--seed", seedText.c_str(), "--think-us", thinkText.c_str(),
            "--hold-us", holdText.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit leaves the parent's copied stdio buffers and exit
      // handlers alone.
      _exit(121);
    }
    // The parent drops the child's ends; if it kept the write end of fromChild, fgets would never
    // see end of file after the child exits.
    close(toChild[0]);
    close(fromChild[1]);
    to_ = fdopen(toChild[1], "w");
    from_ = fdopen(fromChild[0], "r");
  }

  // Closing to_ gives the child end of file on its input; a child not already reaped by quit is
  // killed and waited for, so none outlives the test.
  ~DoorSimulator() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The object owns the child and both streams, so a copy would close and kill them twice.
  DoorSimulator(const DoorSimulator&) = delete;
  DoorSimulator& operator=(const DoorSimulator&) = delete;

  DoorCounts pause() { return command("pause", "paused"); }
  void resume() { command("resume", "resumed"); }
  // Waits for the child to exit and clears pid_, so the destructor neither kills nor waits again.
  DoorCounts quit() {
    DoorCounts counts = command("quit", "done");
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return counts;
  }

 private:
  // Sends one command line, then reads reply lines into a fresh DoorCounts until the line whose
  // first word is `answer`. For example, "u 2 5 17" sets userUpdates[2][5] to 17. Counts not
  // reported stay zero. An out-of-range index throws from at(), an unknown key throws, and end of
  // file before the answer throws.
  DoorCounts command(const std::string& text, const std::string& answer) {
    std::fputs((text + "\n").c_str(), to_);
    std::fflush(to_);
    DoorCounts counts;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, from_) != nullptr) {
      std::istringstream line(buffer);
      std::string key;
      line >> key;
      if (key == answer) return counts;
      std::size_t a = 0;
      std::size_t b = 0;
      std::uint64_t n = 0;
      if (key == "u") {
        line >> a >> b >> n;
        counts.userUpdates.at(a).at(b) = n;
      } else if (key == "m") {
        line >> a >> b >> n;
        counts.markSets.at(a).at(b) = n;
      } else if (key == "t") {
        line >> a >> b >> n;
        counts.tallies.at(a).at(b) = n;
      } else if (key == "c") {
        line >> a >> n;
        counts.kesmerCounters.at(a) = n;
      } else if (key == "x") {
        line >> a >> n;
        counts.totalsUpdates.at(a) = n;
      } else if (key == "a") {
        line >> a >> n;
        counts.appends.at(a) = n;
      } else if (key == "n") {
        line >> counts.usersAdded;
      } else if (key == "r") {
        line >> counts.appendRetries;
      } else {
        throw std::runtime_error("door simulator: " + std::string(buffer));
      }
    }
    throw std::runtime_error("door simulator ended while asked to " + text);
  }

  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// Starting value of counter 0; kesmer 3, for example, starts at 3007.
std::uint16_t initialCounter0(int kesmer) { return static_cast<std::uint16_t>(1000 * kesmer + 7); }

// Builds each record with newUserRecord and blanks the mark of kesmer k when (r + k) % 3 == 0, so
// record 1 starts with kesmer 2 blank. The totals file is first filled with the door pattern, then
// its tallies, counters and node counters are written over it.
void writeInitialFiles(const fs::path& dir, int nodes) {
  writeDoorTextFiles(dir);
  Bytes users;
  for (int r = 1; r <= kInitialUsers; ++r) {
    auto record = newUserRecord(r, nodes);
    for (int k = 1; k <= kKesmers; ++k) {
      if ((r + k) % 3 == 0) record[markOffset(k)] = kBlank;
    }
    users.insert(users.end(), record.begin(), record.end());
  }
  writeFile(dir / "KESMER.USR", users);
  Bytes totals(kTotalsLength);
  for (std::size_t i = 0; i < kTotalsLength; ++i) totals[i] = doorPattern(0, i);
  for (int m = 1; m <= kKesmers; ++m) {
    put16(totals, tallyOffset(m, 0), initialCounter0(m));
    for (int i = 1; i <= kTallies; ++i)
      put16(totals, tallyOffset(m, i), static_cast<std::uint16_t>(m + i));
    put16(totals, kesmerCounterOffset(m), static_cast<std::uint16_t>(50 + m));
  }
  // Node counters start at zero, as the simulator's counts do, so checkTotals can compare the two
  // directly.
  for (int node = 0; node < nodes; ++node) put32(totals, totalsNodeOffset(node), 0);
  writeFile(dir / "KEsmer.ToT", totals);
}

// What one round's check found.
struct Findings {
  std::uint64_t lost = 0;
  std::vector<std::string> violations;

  void violation(const std::string& text) { violations.push_back(text); }
  void lose(std::uint64_t n, const std::string& text) {
    lost += n;
    violation("lost " + std::to_string(n) + ": " + text);
  }
  // A counter behind the updates made lost the difference; one ahead of them holds
  // increments that were never made (a stale copy written back, then bumped again).
  void count(std::int64_t behind, const std::string& text) {
    if (behind > 0) lose(static_cast<std::uint64_t>(behind), text);
    if (behind < 0) violation(text + ": ahead of the updates made");
  }
};

// Inputs to one round's check; the snapshots and counts it points to are owned by runDoorLoad for
// the check's duration.
struct Round {
  // kNoKesmer (-1) in undo rounds makes inScope false for every kesmer, so all are checked as
  // untouched.
  int scope = 0;  // 0 for choice 3, else the kesmer of choice 2
  bool finished = false;
  int nodes = 0;
  const DoorSnapshot* before = nullptr;
  const DoorSnapshot* after = nullptr;
  const DoorCounts* countsBefore = nullptr;
  const DoorCounts* countsAfter = nullptr;

  bool inScope(int kesmer) const { return scope == 0 || scope == kesmer; }
};

// A round that must leave every kesmer as the door made it: a reset and its undo.
constexpr int kNoKesmer = -1;

// Runs the undo until it finishes, stopping only at a held lock; false when it ends
// otherwise (added to the violations).
bool undoRound(const DoorLoadSetup& setup, const ProgramRun& reset, const std::string& label,
               DoorLoadOutcome& outcome) {
  // Each held-lock stop costs one attempt; after 50 the undo counts as never finished.
  constexpr int kAttempts = 50;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const ProgramRun undo = runProgram(setup.programDir, "", setup.scratch / "undo.log", {}, 60,
                                       {"--undo", "DOOR.CFG"});
    // A reset refused before its journal was begun changed nothing: the journal is
    // the last round's, used up, and there is nothing to undo.
    if (undo.exitCode == 0 || (undo.exitCode == 1 && reset.exitCode != 0)) return true;
    // A held lock leaves the journal to be undone, so the undo is simply run again.
    if (stoppedAtHeldLock(undo)) {
      ++outcome.undoRefused;
      continue;
    }
    outcome.violations.push_back(label + ": the undo ended with " +
                                 std::to_string(undo.exitCode) + ":\n" + undo.output);
    return false;
  }
  outcome.violations.push_back(label + ": the undo never finished");
  return false;
}

// Checks the file size first and gives up on a mismatch, since records could not be lined up. Then
// every byte outside the marks and node counters must still be the door's pattern, each node
// counter must equal that node's total updates, and each mark is judged against the sets made this
// round.
void checkUsers(const Round& round, Findings& found) {
  const Bytes& users = round.after->users;
  const std::size_t expectedSize = kUserLength * (kInitialUsers + round.countsAfter->usersAdded);
  if (users.size() != expectedSize) {
    found.violation("user file is " + std::to_string(users.size()) + " bytes, expected " +
                    std::to_string(expectedSize));
    return;
  }
  // Records past this count were added by the simulator during the round.
  const int before = static_cast<int>(round.before->users.size() / kUserLength);
  const int records = static_cast<int>(users.size() / kUserLength);
  for (int r = 1; r <= records; ++r) {
    const std::span<const std::uint8_t> now(
        users.data() + static_cast<std::size_t>(r - 1) * kUserLength, kUserLength);
    const std::string where = "user record " + std::to_string(r);
    for (std::size_t off = 0; off < kUserLength; ++off) {
      const bool mark = off >= kMarksOffset && off < kMarksOffset + kKesmers;
      const bool counter = off >= userCounterOffset(0) && off < userCounterOffset(round.nodes);
      if (!mark && !counter && now[off] != doorPattern(r, off)) {
        found.violation(where + ": door byte " + std::to_string(off) + " changed");
      }
    }
    for (int node = 0; node < round.nodes; ++node) {
      // The file holds 32 bits, so the 64-bit total is truncated before comparing.
      const auto expected = static_cast<std::uint32_t>(
          round.countsAfter
              ->userUpdates[static_cast<std::size_t>(node)][static_cast<std::size_t>(r)]);
      const std::uint32_t actual = get32(now, userCounterOffset(node));
      if (actual != expected) {
        // Widening to 64 bits before subtracting keeps the sign, so a counter ahead of the updates
        // is reported rather than wrapped to a huge loss.
        found.count(std::int64_t{expected} - actual, where + ": counter of node " + std::to_string(node) + " is " +
                                          std::to_string(actual) + ", updates " +
                                          std::to_string(expected));
      }
    }
    for (int m = 1; m <= kKesmers; ++m) {
      const auto rr = static_cast<std::size_t>(r);
      const auto mm = static_cast<std::size_t>(m);
      const bool added = r > before;
      // A record added this round starts with its mark set, which is counted as one set below.
      const std::uint8_t was =
          added ? markChar(r, m) : round.before->users[(rr - 1) * kUserLength + markOffset(m)];
      const std::uint64_t sets = round.countsAfter->markSets[rr][mm] -
                                 round.countsBefore->markSets[rr][mm] + (added ? 1 : 0);
      const std::uint8_t is = now[markOffset(m)];
      const std::string mark = where + " mark " + std::to_string(m);
      // Out of scope, a mark must be set if the door set it and otherwise unchanged; in scope, it
      // may be cleared, and a finished reset must have cleared every old mark the door did not set
      // again.
      if (is != kBlank && is != markChar(r, m)) {
        found.violation(mark + ": neither blank nor the door's mark");
      } else if (!round.inScope(m)) {
        const std::uint8_t expected = sets > 0 ? markChar(r, m) : was;
        if (is != expected) found.lose(1, mark + ": changed by a reset of another kesmer");
      } else if (sets == 0 && is != kBlank && is != was) {
        found.violation(mark + ": set, but the door did not set it");
      } else if (sets == 0 && round.finished && !added && is != kBlank) {
        found.violation(mark + ": not cleared by a finished reset");
      }
    }
  }
}

// Counter 0 and the per-node counters are compared against absolute totals. Tallies 1 to 250 and
// the kesmer counter are compared only against the round's own increments, because a reset can
// zero them. The door bytes after the node counters must be untouched.
void checkTotals(const Round& round, Findings& found) {
  const Bytes& now = round.after->totals;
  const Bytes& was = round.before->totals;
  if (now.size() != kTotalsLength) {
    found.violation("totals file is " + std::to_string(now.size()) + " bytes");
    return;
  }
  const DoorCounts& after = *round.countsAfter;
  const DoorCounts& before = *round.countsBefore;
  for (int m = 1; m <= kKesmers; ++m) {
    const auto mm = static_cast<std::size_t>(m);
    // 16-bit arithmetic wraps as the file does; kesmer 1 after 200 updates is expected at 1007 +
    // 200 = 1207.
    const auto expected0 = static_cast<std::uint16_t>(initialCounter0(m) + after.tallies[mm][0]);
    const std::uint16_t actual0 = get16(now, tallyOffset(m, 0));
    if (actual0 != expected0) {
      // Casting the wrapped difference to int16 gives the signed distance; expected 5 and actual
      // 65535 count as 6 behind.
      found.count(static_cast<std::int16_t>(expected0 - actual0),
                 "counter 0 of kesmer " + std::to_string(m) + " is " + std::to_string(actual0) +
                     ", expected " + std::to_string(expected0));
    }
    // Tallies 1 to 250 and the kesmer's counter: a reset zeroes them all in one
    // write, so each block is either carried on exactly or zeroed during the round.
    bool exact = true;
    bool zeroed = true;
    std::int64_t missing = 0;
    // Expected value is the previous value plus this round's increments. For example, was 40 with
    // 3 increments gives exactly 43; a block zeroed during the round can hold at most those 3.
    const auto compare = [&](std::size_t offset, std::uint64_t total, std::uint64_t earlier) {
      const auto delta = total - earlier;
      const auto expected = static_cast<std::uint16_t>(get16(was, offset) + delta);
      const std::uint16_t actual = get16(now, offset);
      if (actual != expected) {
        exact = false;
        missing += static_cast<std::int16_t>(expected - actual);
      }
      // A value above the round's increments cannot have been zeroed during the round.
      if (actual > delta) zeroed = false;
    };
    for (int i = 1; i <= kTallies; ++i) {
      const auto ii = static_cast<std::size_t>(i);
      compare(tallyOffset(m, i), after.tallies[mm][ii], before.tallies[mm][ii]);
    }
    compare(kesmerCounterOffset(m), after.kesmerCounters[mm], before.kesmerCounters[mm]);
    const std::string block = "tallies of kesmer " + std::to_string(m);
    if (!round.inScope(m)) {
      if (!exact) found.count(missing, block + ": changed by a reset of another kesmer");
    } else if (round.finished && !zeroed) {
      found.violation(block + ": not zeroed by a finished reset");
    } else if (!exact && !zeroed) {
      found.violation(block + ": neither carried on nor zeroed");
    }
  }
  for (int node = 0; node < round.nodes; ++node) {
    const auto expected =
        static_cast<std::uint32_t>(after.totalsUpdates[static_cast<std::size_t>(node)]);
    const std::uint32_t actual = get32(now, totalsNodeOffset(node));
    if (actual != expected) {
      found.count(std::int64_t{expected} - actual, "totals counter of node " + std::to_string(node) + " is " +
                                        std::to_string(actual) + ", updates " +
                                        std::to_string(expected));
    }
  }
  // From the first unused node counter to the end, only the door's pattern may appear.
  for (std::size_t off = totalsNodeOffset(round.nodes); off < kTotalsLength; ++off) {
    if (now[off] != doorPattern(0, off))
      found.violation("totals door byte " + std::to_string(off) + " changed");
  }
}

// The comments in a file, in file order; damaged or unknown records are violations.
std::vector<CommentId> commentsOf(const std::optional<Bytes>& file, Findings& found) {
  // A missing file yields no comments and no violation. A size that is not a whole number of
  // records is flagged, but the whole records are still read. Undecodable records, duplicates, and
  // a node's sequence numbers not strictly rising are each violations. lastSeq starts at 0, so a
  // sequence number of 0 is out of order.
  std::vector<CommentId> ids;
  if (!file) return ids;
  if (file->size() % kCommentLength != 0) {
    found.violation("comments file of " + std::to_string(file->size()) + " bytes");
  }
  std::set<CommentId> seen;
  std::map<int, std::uint32_t> lastSeq;
  for (std::size_t r = 0; (r + 1) * kCommentLength <= file->size(); ++r) {
    const auto id = decodeComment(std::span(file->data() + r * kCommentLength, kCommentLength));
    if (!id) {
      found.violation("comment record " + std::to_string(r + 1) + " is no record the door wrote");
      continue;
    }
    if (!seen.insert(*id).second)
      found.violation("comment record " + std::to_string(r + 1) + " twice");
    if (lastSeq[id->node] >= id->seq)
      found.violation("comments of node " + std::to_string(id->node) + " out of order");
    lastSeq[id->node] = id->seq;
    ids.push_back(*id);
  }
  return ids;
}

// Comments known this round are the earlier file's plus those appended since the last pause. Any
// other comment is a violation. Comments of other kesmers must survive, and a finished reset must
// remove the scope's earlier comments. With kNoKesmer, no comment belongs to the scope, so every
// known comment must survive.
void checkComments(const Round& round, Findings& found) {
  Findings ignored;  // the earlier file was checked in its own round
  const auto earlier = commentsOf(round.before->comments, ignored);
  const auto nowList = commentsOf(round.after->comments, found);
  const std::set<CommentId> now(nowList.begin(), nowList.end());
  std::set<CommentId> appended;
  for (int node = 0; node < round.nodes; ++node) {
    const auto k = static_cast<std::size_t>(node);
    for (auto seq = round.countsBefore->appends[k] + 1; seq <= round.countsAfter->appends[k];
         ++seq) {
      // For example, node 1 with appends going from 4 to 7 adds (1,5), (1,6) and (1,7).
      appended.insert({node, static_cast<std::uint32_t>(seq)});
    }
  }
  std::set<CommentId> known(earlier.begin(), earlier.end());
  known.insert(appended.begin(), appended.end());
  for (const CommentId& id : now) {
    if (known.count(id) == 0)
      found.violation("comment of node " + std::to_string(id.node) + " came from nowhere");
  }
  const auto name = [](const CommentId& id) {
    return "comment " + std::to_string(id.node) + "/" + std::to_string(id.seq) + " of kesmer " +
           std::to_string(commentKesmer(id.node, id.seq));
  };
  // Choice 3: a finished reset removes every earlier comment, though comments appended during the
  // round may remain; an unfinished one must keep them all.
  if (round.scope == 0) {
    for (const CommentId& id : earlier) {
      if (round.finished && now.count(id) != 0)
        found.violation(name(id) + ": kept by a finished reset of all");
    }
    if (!round.finished) {
      for (const CommentId& id : known) {
        if (now.count(id) == 0) found.lose(1, name(id) + ": gone, but the reset did not finish");
      }
    }
    return;
  }
  for (const CommentId& id : known) {
    if (commentKesmer(id.node, id.seq) != round.scope && now.count(id) == 0) {
      found.lose(1, name(id) + ": lost by a reset of kesmer " + std::to_string(round.scope));
    }
  }
  std::size_t ofKesmer = 0;
  std::size_t kept = 0;
  for (const CommentId& id : earlier) {
    if (commentKesmer(id.node, id.seq) != round.scope) continue;
    ++ofKesmer;
    if (now.count(id) != 0) ++kept;
  }
  // An unfinished reset of one kesmer must have removed all of its comments or none.
  if (round.finished && kept != 0) {
    found.violation(std::to_string(kept) + " comments of kesmer " + std::to_string(round.scope) +
                    " kept by a finished reset");
  } else if (kept != 0 && kept != ofKesmer) {
    found.violation("comments of kesmer " + std::to_string(round.scope) + " partly removed");
  }
  if (round.finished && !round.after->comments)
    found.violation("comments file missing after a finished reset");
  if (round.finished && round.after->temp)
    found.violation("TEMP.CMT left after a finished reset");
}

}  // namespace

// All three directories are `dir`; the seed defaults to the current time modulo 100000, and
// doorLoadFigures reports it so a run can be repeated.
DoorLoadSetup doorLoadSetupFromEnvironment(const fs::path& dir, const fs::path& scratch,
                                           int rounds) {
  DoorLoadSetup setup;
  setup.doorDir = setup.programDir = setup.checkDir = dir;
  setup.scratch = scratch;
  setup.rounds = settingFromEnvironment("KESMAINT_DOOR_ROUNDS", rounds);
  setup.nodes = settingFromEnvironment("KESMAINT_DOOR_NODES", 3);
  setup.seed = static_cast<unsigned>(
      settingFromEnvironment("KESMAINT_DOOR_SEED", static_cast<int>(std::time(nullptr) % 100000)));
  setup.thinkMicros = settingFromEnvironment("KESMAINT_DOOR_THINK_US", 1000);
  setup.holdMicros = settingFromEnvironment("KESMAINT_DOOR_HOLD_US", 200);
  return setup;
}

DoorLoadOutcome runDoorLoad(const DoorLoadSetup& setup) {
  if (setup.nodes < 1 || setup.nodes > kMaxNodes) throw std::invalid_argument("door nodes");
  writeInitialFiles(setup.doorDir, setup.nodes);

  DoorSnapshot before = readDoorSnapshot(setup.checkDir);
  DoorCounts countsBefore;
  DoorSimulator simulator(setup.doorDir, setup.nodes, setup.seed, setup.thinkMicros,
                          setup.holdMicros);
  DoorLoadOutcome outcome;
  for (int r = 1; r <= setup.rounds; ++r) {
    // The wait before each reset varies from 20 to 59 ms; round 1 waits 57 ms and round 2 waits 54
    // ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + (r * 37) % 40));
    // Even rounds reset all kesmers; odd rounds cycle through them: round 1 resets kesmer 1, round
    // 3 kesmer 2, round 5 kesmer 3.
    const int scope = r % 2 == 0 ? 0 : 1 + (r / 2) % kKesmers;
    const ProgramRun run =
        runProgram(setup.programDir, scope == 0 ? resetAllInput() : resetOneInput(scope),
                   setup.scratch / "out.log", skipPausesEnvironment());
    const std::string label =
        "round " + std::to_string(r) + " (" +
        (scope == 0 ? std::string("choice 3") : "choice 2, kesmer " + std::to_string(scope)) + ")";
    // The undo runs before the pause, against the busy door.
    if (setup.undo && undoRound(setup, run, label, outcome)) ++outcome.undone;
    // The pause comes after the program and any undo, so the counts and the snapshot read next
    // agree with each other.
    const DoorCounts countsAfter = simulator.pause();
    const DoorSnapshot after = readDoorSnapshot(setup.checkDir);
    // In undo mode, no reset counts as finished and no kesmer is in scope.
    Round round{setup.undo ? kNoKesmer : scope,
                !setup.undo && run.exitCode == 0,
                setup.nodes,
                &before,
                &after,
                &countsBefore,
                &countsAfter};
    if (run.exitCode == 0) {
      ++outcome.finished;
    } else if (stoppedAtHeldLock(run)) {
      ++outcome.refused;
    } else {
      outcome.violations.push_back(label + ": ended with " + std::to_string(run.exitCode) +
                                   ":\n" + run.output);
    }
    Findings found;
    checkUsers(round, found);
    checkTotals(round, found);
    checkComments(round, found);
    outcome.lost += found.lost;
    // Overwritten every round, so after the loop it holds the last check's losses alone.
    outcome.lostAtEnd = found.lost;
    for (const std::string& v : found.violations) outcome.violations.push_back(label + ": " + v);
    // The next round is checked against this one, so a loss here is also found in every later
    // round.
    before = after;
    countsBefore = countsAfter;
    // Resumed only after the checks, so the files do not change while they are read.
    simulator.resume();
  }
  // The final counts give the run's total updates and append retries.
  const DoorCounts total = simulator.quit();
  outcome.updates = total.updates();
  outcome.appendRetries = total.appendRetries;
  return outcome;
}

// Needs both exit code 255 and a fatal report of "Permission denied"; a zero exit with that text
// is not a stop.
bool stoppedAtHeldLock(const ProgramRun& run) {
  return run.exitCode == 255 && fatalReportText(run.output) == "Permission denied";
}

std::string doorLoadFigures(const std::string& name, const DoorLoadSetup& setup,
                            const DoorLoadOutcome& outcome) {
  // The undo figures appear only in undo runs.
  return name + ": rounds=" + std::to_string(setup.rounds) +
         " finished=" + std::to_string(outcome.finished) +
         " permission_denied=" + std::to_string(outcome.refused) +
         (setup.undo ? " undone=" + std::to_string(outcome.undone) +
                           " undo_permission_denied=" + std::to_string(outcome.undoRefused)
                     : std::string()) +
         " nodes=" + std::to_string(setup.nodes) + " seed=" + std::to_string(setup.seed) +
         " door_updates=" + std::to_string(outcome.updates) +
         " append_retries=" + std::to_string(outcome.appendRetries) +
         " lost=" + std::to_string(outcome.lost) +
         " lost_at_end=" + std::to_string(outcome.lostAtEnd) +
         " violations=" + std::to_string(outcome.violations.size());
}

void expectNothingLost(const DoorLoadSetup& setup, const DoorLoadOutcome& outcome) {
  EXPECT_EQ(outcome.lost, 0u);
  // At most 30 violations are reported one by one, to keep the output readable; the emptiness
  // check below still fails on any number.
  for (std::size_t i = 0; i < outcome.violations.size() && i < 30; ++i)
    ADD_FAILURE() << outcome.violations[i];
  EXPECT_TRUE(outcome.violations.empty());
  // The door holds a record for a moment only, which the program's lock wait covers:
  // a reset that stops at a held lock is the exception.
  EXPECT_GE(100 * outcome.finished, 95 * setup.rounds)
      << outcome.finished << " of " << setup.rounds << " resets finished";
  // Every undo is run again until it finishes.
  if (setup.undo) {
    // Every round's undo must have finished, held-lock retries included.
    EXPECT_EQ(outcome.undone, setup.rounds);
  }
}

}  // namespace kesmaint::door
