// kesmaint_door_sim: does to the door's data files what the door does, from several
// processes ("nodes") at once, so that a reset can be run against a busy door.
//
//   kesmaint_door_sim --dir DOOR_DIR [--nodes N] [--seed S] [--think-us T] [--hold-us H]
//
// Each node loops over the door's updates, each under a blocking lock on exactly the
// bytes it changes (the classic fcntl lock a door takes; it conflicts with the
// program's open-file-description locks):
//   - a user record: lock, read, bump this node's counter in it, now and then set one
//     mark, write it back whole, unlock;
//   - the totals record: lock, read, bump counter 0 and one tally of a kesmer, its
//     kesmerCounter and this node's counter in the last 100 bytes, write, unlock;
//   - a comment: append a record under a lock on the new record's bytes (see
//     appendComment for the protocol that keeps an append from landing in a file a
//     reset has just replaced);
//   - now and then a new user record, appended the same way.
// The layout of what it writes is in door_model.h.
//
// Standard input takes commands, one a line, answered on standard output:
//   pause    every node finishes its update in hand and waits; the counts of all
//            updates made so far follow, one a line, then "paused"
//   resume   the nodes go on; answered "resumed"
//   quit     (or the end of input) the nodes stop; the counts, then "done"
// A node that meets an unexpected failure ends, and the next answer is "error ...".
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/door/door_model.h"

namespace {

// The simulator is all door layout.
using namespace kesmaint;
using namespace kesmaint::door;

constexpr const char* kUserFile = "KESMER.USR";
constexpr const char* kTotalsFile = "KEsmer.ToT";
constexpr const char* kCommentFile = "KESMER.CMT";

enum Command : int { kRun = 0, kPause = 1, kQuit = 2 };

// Written only by its own node; read by the parent once the node has acknowledged a
// pause (the acknowledgement is a release store, so the counts are visible by then).
struct NodeCounts {
  std::uint64_t userUpdates[kMaxUsers + 1];
  std::uint64_t markSets[kMaxUsers + 1][kKesmers + 1];
  std::uint64_t tallies[kKesmers + 1][kTallies + 1];
  std::uint64_t kesmerCounters[kKesmers + 1];
  std::uint64_t totalsUpdates;
  std::uint64_t appends;
  std::uint64_t usersAdded;
  std::uint64_t appendRetries;
};

struct Shared {
  std::atomic<int> command;
  std::atomic<int> epoch;
  std::atomic<int> ack[kMaxNodes];
  std::atomic<int> failed;
  NodeCounts counts[kMaxNodes];
};

struct Options {
  std::string dir;
  int nodes = 3;
  unsigned seed = 1;
  int thinkMicros = 300;
  int holdMicros = 200;
};

[[noreturn]] void fail(Shared& shared, int node, const char* what) {
  std::fprintf(stderr, "door node %d: %s: %s\n", node, what, std::strerror(errno));
  shared.failed.store(node + 1);
  _exit(2);
}

class Node {
 public:
  Node(Shared& shared, int node, const Options& options)
      : shared_(shared),
        node_(node),
        options_(options),
        counts_(shared.counts[node]),
        random_(options.seed * 7919u + static_cast<unsigned>(node)) {}

  void run() {
    userFd_ = open(kUserFile, O_RDWR | O_CLOEXEC);
    totalsFd_ = open(kTotalsFile, O_RDWR | O_CLOEXEC);
    if (userFd_ < 0 || totalsFd_ < 0) fail(shared_, node_, "open");
    for (;;) {
      const int command = shared_.command.load(std::memory_order_acquire);
      if (command == kQuit) break;
      if (command == kPause) {
        shared_.ack[node_].store(shared_.epoch.load(std::memory_order_acquire),
                                 std::memory_order_release);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      const int pick = below(100);
      if (pick < 50) {
        updateUser();
      } else if (pick < 68) {
        updateTotals();
      } else if (pick < 97) {
        appendComment();
      } else {
        addUser();
      }
      pause(options_.thinkMicros);
    }
    shared_.ack[node_].store(-1, std::memory_order_release);
  }

 private:
  int below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  void pause(int maxMicros) {
    if (maxMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(below(maxMicros)));
  }

  // Now and then an update keeps its lock a while, as a door does that waits on a
  // caller, so that a reset meets a held lock.
  void maybeHold() {
    if (below(4) == 0) pause(options_.holdMicros);
  }

  void lock(int fd, off_t start, off_t length, short type) {
    if (!lockUnlessStale(fd, start, length, type)) fail(shared_, node_, "fcntl F_SETLKW");
  }

  // As lock, but false where the file behind `fd` has been replaced and removed by
  // another machine of a shared file system (ESTALE).
  bool lockUnlessStale(int fd, off_t start, off_t length, short type) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = start;
    request.l_len = length;
    while (fcntl(fd, F_SETLKW, &request) != 0) {
      if (errno == ESTALE) return false;
      if (errno != EINTR) fail(shared_, node_, "fcntl F_SETLKW");
    }
    return true;
  }

  void readAll(int fd, std::uint8_t* bytes, std::size_t length, off_t offset) {
    const ssize_t n = pread(fd, bytes, length, offset);
    if (n != static_cast<ssize_t>(length)) {
      errno = n < 0 ? errno : EIO;
      fail(shared_, node_, "pread");
    }
  }

  void writeAll(int fd, const std::uint8_t* bytes, std::size_t length, off_t offset) {
    const ssize_t n = pwrite(fd, bytes, length, offset);
    if (n != static_cast<ssize_t>(length)) {
      errno = n < 0 ? errno : EIO;
      fail(shared_, node_, "pwrite");
    }
  }

  off_t sizeOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) fail(shared_, node_, "fstat");
    return info.st_size;
  }

  void updateUser() {
    const auto records = static_cast<int>(sizeOf(userFd_) / static_cast<off_t>(kUserLength));
    if (records == 0) return;
    const int record = 1 + below(records);
    const off_t offset = static_cast<off_t>(record - 1) * static_cast<off_t>(kUserLength);
    std::uint8_t bytes[kUserLength];
    lock(userFd_, offset, kUserLength, F_WRLCK);
    readAll(userFd_, bytes, kUserLength, offset);
    maybeHold();
    put32(bytes, userCounterOffset(node_), get32(bytes, userCounterOffset(node_)) + 1);
    int kesmer = 0;
    if (below(4) == 0) {
      kesmer = 1 + below(kKesmers);
      bytes[markOffset(kesmer)] = markChar(record, kesmer);
    }
    writeAll(userFd_, bytes, kUserLength, offset);
    lock(userFd_, offset, kUserLength, F_UNLCK);
    ++counts_.userUpdates[record];
    if (kesmer != 0) ++counts_.markSets[record][kesmer];
  }

  void updateTotals() {
    std::uint8_t bytes[kTotalsLength];
    const int kesmer = 1 + below(kKesmers);
    const int tally = 1 + below(kTallies);
    lock(totalsFd_, 0, kTotalsLength, F_WRLCK);
    readAll(totalsFd_, bytes, kTotalsLength, 0);
    maybeHold();
    const auto bump16 = [&bytes](std::size_t offset) {
      put16(bytes, offset, static_cast<std::uint16_t>(get16(bytes, offset) + 1));
    };
    bump16(tallyOffset(kesmer, 0));
    bump16(tallyOffset(kesmer, tally));
    bump16(kesmerCounterOffset(kesmer));
    put32(bytes, totalsNodeOffset(node_), get32(bytes, totalsNodeOffset(node_)) + 1);
    writeAll(totalsFd_, bytes, kTotalsLength, 0);
    lock(totalsFd_, 0, kTotalsLength, F_UNLCK);
    ++counts_.tallies[kesmer][0];
    ++counts_.tallies[kesmer][tally];
    ++counts_.kesmerCounters[kesmer];
    ++counts_.totalsUpdates;
  }

  // Whether `fd` still is the file that `name` names, and still ends at `end`.
  bool stillCurrent(int fd, const char* name, off_t end) {
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) != 0) {
      // On a shared file system a file replaced and removed by another machine.
      if (errno == ESTALE) return false;
      fail(shared_, node_, "fstat");
    }
    if (stat(name, &named) != 0) return false;  // deleted by a reset: start again
    return held.st_ino == named.st_ino && held.st_dev == named.st_dev && held.st_size == end;
  }

  // Appends one comment record: open the comments file, lock the bytes of the new
  // record at the current end (waiting for whoever holds them), then check that the
  // descriptor still is the file named KESMER.CMT and that its end has not moved. A
  // reset that replaces the file holds the tail until its rename is done, so after
  // the wait the old file is seen as replaced and the append goes to the new one.
  void appendComment() {
    const auto seq = static_cast<std::uint32_t>(counts_.appends + 1);
    const Comment record = appendedComment(node_, seq);
    for (;;) {
      const int fd = open(kCommentFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      // On a shared file system the name can still lead to the file another
      // machine has just replaced: look it up afresh.
      if (fd < 0 && errno == ESTALE) {
        ++counts_.appendRetries;
        continue;
      }
      if (fd < 0) fail(shared_, node_, "open comments");
      // A file replaced and removed by another machine since the open shows as
      // ESTALE on a shared file system: it is left for the new one.
      struct stat opened {};
      const bool stale = fstat(fd, &opened) != 0;
      if (stale && errno != ESTALE) fail(shared_, node_, "fstat");
      const off_t end = opened.st_size;
      if (stale || !lockUnlessStale(fd, end, kCommentLength, F_WRLCK)) {
        close(fd);
        ++counts_.appendRetries;
        continue;
      }
      if (stillCurrent(fd, kCommentFile, end)) {
        maybeHold();
        writeAll(fd, record.data(), kCommentLength, end);
        lock(fd, end, kCommentLength, F_UNLCK);
        close(fd);
        ++counts_.appends;
        return;
      }
      // Closing lets go of the lock in any case, also of a file gone stale.
      lockUnlessStale(fd, end, kCommentLength, F_UNLCK);
      close(fd);
      ++counts_.appendRetries;
    }
  }

  void addUser() {
    for (;;) {
      const off_t end = sizeOf(userFd_);
      if (end / static_cast<off_t>(kUserLength) >= kMaxUsers) return;
      lock(userFd_, end, kUserLength, F_WRLCK);
      if (sizeOf(userFd_) == end) {
        const int record = static_cast<int>(end / static_cast<off_t>(kUserLength)) + 1;
        const auto bytes = newUserRecord(record, options_.nodes);
        writeAll(userFd_, bytes.data(), kUserLength, end);
        lock(userFd_, end, kUserLength, F_UNLCK);
        ++counts_.usersAdded;
        return;
      }
      lock(userFd_, end, kUserLength, F_UNLCK);
    }
  }

  Shared& shared_;
  int node_;
  const Options& options_;
  NodeCounts& counts_;
  std::mt19937 random_;
  int userFd_ = -1;
  int totalsFd_ = -1;
};

void printCounts(const Shared& shared, int nodes) {
  std::string out;
  const auto line = [&out](const std::string& text) { out += text + "\n"; };
  const auto sum = [&shared, nodes](auto field) {
    std::uint64_t total = 0;
    for (int k = 0; k < nodes; ++k) total += field(shared.counts[k]);
    return total;
  };
  for (int k = 0; k < nodes; ++k) {
    const NodeCounts& c = shared.counts[k];
    for (int r = 1; r <= kMaxUsers; ++r) {
      if (c.userUpdates[r] != 0) {
        line("u " + std::to_string(k) + " " + std::to_string(r) + " " +
             std::to_string(c.userUpdates[r]));
      }
    }
    line("x " + std::to_string(k) + " " + std::to_string(c.totalsUpdates));
    line("a " + std::to_string(k) + " " + std::to_string(c.appends));
  }
  for (int r = 1; r <= kMaxUsers; ++r) {
    for (int m = 1; m <= kKesmers; ++m) {
      const auto n = sum([r, m](const NodeCounts& c) { return c.markSets[r][m]; });
      if (n != 0)
        line("m " + std::to_string(r) + " " + std::to_string(m) + " " + std::to_string(n));
    }
  }
  for (int m = 1; m <= kKesmers; ++m) {
    for (int i = 0; i <= kTallies; ++i) {
      const auto n = sum([m, i](const NodeCounts& c) { return c.tallies[m][i]; });
      if (n != 0)
        line("t " + std::to_string(m) + " " + std::to_string(i) + " " + std::to_string(n));
    }
    const auto n = sum([m](const NodeCounts& c) { return c.kesmerCounters[m]; });
    if (n != 0) line("c " + std::to_string(m) + " " + std::to_string(n));
  }
  line("n " + std::to_string(sum([](const NodeCounts& c) { return c.usersAdded; })));
  line("r " + std::to_string(sum([](const NodeCounts& c) { return c.appendRetries; })));
  std::cout << out;
}

// Waits until every node has acknowledged `expected`; false when a node failed or
// ended without acknowledging.
bool waitForNodes(Shared& shared, const std::vector<pid_t>& children, int expected) {
  std::vector<bool> ended(children.size(), false);
  for (;;) {
    if (shared.failed.load() != 0) return false;
    bool all = true;
    for (std::size_t k = 0; k < children.size(); ++k) {
      const bool acknowledged = shared.ack[k].load(std::memory_order_acquire) == expected;
      if (!ended[k] && waitpid(children[k], nullptr, WNOHANG) == children[k]) ended[k] = true;
      if (ended[k] && !acknowledged) {
        // The acknowledgement is stored before a node ends: look once more.
        if (shared.ack[k].load(std::memory_order_acquire) != expected) return false;
      } else if (!acknowledged) {
        all = false;
      }
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--dir") {
      options.dir = value;
    } else if (name == "--nodes") {
      options.nodes = std::atoi(value);
    } else if (name == "--seed") {
      options.seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    } else if (name == "--think-us") {
      options.thinkMicros = std::atoi(value);
    } else if (name == "--hold-us") {
      options.holdMicros = std::atoi(value);
    } else {
      std::cerr << "unknown option " << name << "\n";
      std::exit(2);
    }
  }
  if (options.dir.empty() || options.nodes < 1 || options.nodes > kMaxNodes) {
    std::cerr << "usage: kesmaint_door_sim --dir DOOR_DIR [--nodes 1.." << kMaxNodes
              << "] [--seed S] [--think-us T] [--hold-us H]\n";
    std::exit(2);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (chdir(options.dir.c_str()) != 0) {
    std::perror("chdir");
    return 2;
  }
  void* memory =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("mmap");
    return 2;
  }
  auto* shared = new (memory) Shared{};
  shared->command.store(kRun);

  std::vector<pid_t> children;
  const pid_t parent = getpid();
  for (int k = 0; k < options.nodes; ++k) {
    const pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      Node(*shared, k, options).run();
      _exit(0);
    }
    children.push_back(child);
  }

  int epoch = 0;
  std::string command;
  bool ok = true;
  while (ok) {
    if (!std::getline(std::cin, command)) command = "quit";
    if (command == "pause") {
      shared->epoch.store(++epoch, std::memory_order_release);
      shared->command.store(kPause, std::memory_order_release);
      ok = waitForNodes(*shared, children, epoch);
      if (ok) {
        printCounts(*shared, options.nodes);
        std::cout << "paused" << std::endl;
      }
    } else if (command == "resume") {
      shared->command.store(kRun, std::memory_order_release);
      std::cout << "resumed" << std::endl;
    } else if (command == "quit") {
      shared->command.store(kQuit, std::memory_order_release);
      ok = waitForNodes(*shared, children, -1);
      if (ok) {
        printCounts(*shared, options.nodes);
        std::cout << "done" << std::endl;
      }
      break;
    } else {
      std::cout << "error unknown command " << command << std::endl;
    }
  }
  if (!ok) std::cout << "error node " << shared->failed.load() << " failed" << std::endl;
  for (pid_t child : children) kill(child, SIGKILL);
  while (wait(nullptr) > 0) {
  }
  return ok ? 0 : 1;
}
