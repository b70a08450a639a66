// Measures the two resets and their undo against the floor a record-at-a-time reset
// cannot beat: a bare loop of one lock, positioned read, change, positioned write and
// unlock per record, as the door itself updates a record.
//
// For each place (the local disk, then two mounts of a GlusterFS volume where the
// cluster set-up can run here) and each size it generates a door directory, then
// alternates, round by round:
//   (a) the real program in an 80x25 pseudo-terminal, timed from the Enter that
//       starts the reset to the frame that ends it, counting the terminal bytes;
//       then `kesmaint --undo` on what that reset left, timed from its start to its
//       end;
//   (b) the bare loop on a fresh copy of the same data (on the mounts for reset all
//       only: there it takes minutes).
// It prints medians: the ratio (a)/(b) (an undo against the floor of the reset it
// undoes), terminal bytes per record, the program's peak resident memory, and (once
// per size, under strace) the program's system calls on the user file per user
// record and all its system calls per record. Then the peak memory of the undo of a
// reset of all on a large door, and the goals, each with the worst figure and
// whether it is met.
//
// A second table compares the resets on the local disk with a baseline program
// given with --baseline (an earlier build of this program): the same reset, timed
// the same way, alternating round by round on fresh copies of the same door; the
// share the program adds is (program - baseline) / baseline of the medians. The
// program's door holds what the same reset left the time before, which it replaces.
// With it, the journal's size per record.
//
//   kesmaint_reset_bench [--rounds N] [--sizes 32767,100000] [--program PATH]
//                        [--baseline PATH] [--journal-rounds N] [--no-local]
//                        [--undo-memory-users N] [--cluster-rounds N]
//                        [--cluster-sizes 100000] [--no-cluster]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kUserLength = 257;
constexpr int kTotalsLength = 5140;
constexpr int kCommentLength = 804;
// Across the mounts, the door a reset of all (and its undo) runs on: the comments
// file it keeps costs the undo a copy.
constexpr std::int64_t kMountsAllComments = 10000;

// Ends the benchmark with `message` on standard error. Should even that write
// fail, the exit status still tells.
[[noreturn]] void stop(const std::string& message) {
  static_cast<void>(std::fputs(("reset_bench: " + message + "\n").c_str(), stderr));
  std::exit(1);
}

[[noreturn]] void fail(const std::string& what) {
  const int error = errno;
  stop(what + " (" + std::strerror(error) + ")");
}

// Shows the figures printed so far at once: a run takes minutes. A line that
// cannot be written is missing from the figures, and the run goes on.
void showNow() { static_cast<void>(std::fflush(stdout)); }

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) fail("cannot write " + path.string());
}

// A file of `count` records of `length` bytes, `record(r, bytes)` filling record r
// (from 0); written a block at a time, so that a door of a million users does not
// take its size in memory.
template <typename Fill>
void writeRecords(const fs::path& path, std::int64_t count, int length, Fill record) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  constexpr std::int64_t kBlock = 4096;
  std::string block;
  for (std::int64_t first = 0; first < count; first += kBlock) {
    const std::int64_t n = std::min(kBlock, count - first);
    block.assign(static_cast<std::size_t>(n * length), '\0');
    for (std::int64_t r = 0; r < n; ++r) {
      record(first + r, block.data() + r * length);
    }
    out << block;
  }
  if (!out) fail("cannot write " + path.string());
}

// A door directory with `records` users (every mark set) and `comments` comments.
void makeDoor(const fs::path& dir, std::int64_t records, std::int64_t comments) {
  fs::create_directories(dir);
  writeRecords(dir / "KESMER.USR", records, kUserLength, [](std::int64_t, char* user) {
    std::memset(user, 'u', kUserLength);
    std::memset(user + 47, 'X', 10);
  });
  writeRecords(dir / "KESMER.CMT", comments, kCommentLength, [](std::int64_t r, char* comment) {
    std::memset(comment, 'c', kCommentLength);
    comment[0] = static_cast<char>(r % 10 + 1);
    comment[1] = 0;
  });
  writeFile(dir / "KEsmer.ToT", std::string(kTotalsLength, '\x01'));
  std::string menu;
  for (int k = 1; k <= 10; ++k) menu += "Kesmer " + std::to_string(k) + ",X\r\n";
  writeFile(dir / "KESMER.MNU", menu);
  writeFile(dir / "DOOR.CFG", "BENCH\r\n");
}

void copyDoor(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to.parent_path());
  fs::copy(from, to);
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peak resident memory of a running process, in KiB, as /proc shows it.
long peakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The program in a pseudo-terminal of 80x25.
class ProgramRun {
 public:
  // With `straceLog`, the program runs under strace, which writes every call there
  // with the path of each descriptor.
  ProgramRun(const std::string& program, const fs::path& dir, const std::string& straceLog) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) fail("forkpty");
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm", 1);
      setenv("LANG", "C.UTF-8", 1);
      if (straceLog.empty()) {
        execl(program.c_str(), "kesmaint", "DOOR.CFG", static_cast<char*>(nullptr));
      } else {
        execlp("strace", "strace", "-f", "-y", "-o", straceLog.c_str(), program.c_str(),
               "DOOR.CFG", static_cast<char*>(nullptr));
      }
      _exit(127);
    }
  }

  ~ProgramRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  void send(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) fail("write");
  }

  // Reads until `text` has come (searched in everything read since the last mark).
  void waitFor(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (output_.find(text, mark_) == std::string::npos) {
      if (Clock::now() > deadline) fail("timed out waiting for \"" + text + "\"");
      readSome(1000);
    }
  }

  // Reads until the terminal has been quiet for `quietMs`; the time the last byte came.
  Clock::time_point waitForQuiet(int quietMs) {
    while (readSome(quietMs)) {
    }
    return lastByte_;
  }

  // Starts counting from here.
  void mark() { mark_ = output_.size(); }
  std::size_t bytesSinceMark() const { return output_.size() - mark_; }

  // Ends the program with X and gives its peak resident memory in KiB. The peak is
  // read from /proc before the end: the child's rusage would also count the
  // benchmark's own pages, which the forked child held until its exec.
  long finish() {
    const long peak = peakResidentKiB(pid_);
    send("X\r");
    int status = 0;
    struct rusage usage {};
    // Drain the terminal while waiting, so that the program never blocks on it.
    for (;;) {
      pid_t done = wait4(pid_, &status, WNOHANG, &usage);
      if (done == pid_) break;
      readSome(20);
    }
    pid_ = -1;
    return peak;
  }

 private:
  bool readSome(int timeoutMs) {
    struct pollfd ready {master_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) return false;
    std::array<char, 65536> buffer{};
    ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n <= 0) return false;
    output_.append(buffer.data(), static_cast<std::size_t>(n));
    lastByte_ = Clock::now();
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  std::size_t mark_ = 0;
  Clock::time_point lastByte_ = Clock::now();
};

struct ProgramFigures {
  double seconds = 0;
  double terminalBytes = 0;
  long peakKiB = 0;
};

// Choice 3: from the Enter to the last frame before the first pause.
ProgramFigures runResetAll(const std::string& program, const fs::path& dir,
                           const std::string& straceLog = "") {
  ProgramRun run(program, dir, straceLog);
  run.waitFor("Enter Your Choice:");
  run.waitForQuiet(200);
  run.mark();
  run.send("3\r");
  const auto start = Clock::now();
  // Frames come at most every 1/30 s during the work; the pause sends nothing.
  const auto end = run.waitForQuiet(500);
  ProgramFigures figures;
  figures.seconds = std::chrono::duration<double>(end - start).count();
  figures.terminalBytes = static_cast<double>(run.bytesSinceMark());
  run.waitFor("ALL Kesmers Have Been Reset");
  run.mark();
  run.waitFor("Enter Your Choice:");
  figures.peakKiB = run.finish();
  return figures;
}

// Choice 2 for kesmer 1: from the Enter after the kesmer number to the closing frame.
ProgramFigures runResetOne(const std::string& program, const fs::path& dir,
                           const std::string& straceLog = "") {
  ProgramRun run(program, dir, straceLog);
  run.waitFor("Enter Your Choice:");
  run.send("2\r");
  run.waitFor("Clear Kesmer #:");
  run.waitForQuiet(200);
  run.mark();
  run.send("1\r");
  const auto start = Clock::now();
  run.waitFor("Cleared! ");
  ProgramFigures figures;
  figures.seconds = secondsSince(start);
  figures.terminalBytes = static_cast<double>(run.bytesSinceMark());
  run.send("\r");
  run.mark();
  run.waitFor("Enter Your Choice:");
  figures.peakKiB = run.finish();
  return figures;
}

// The floor: the same file system calls and nothing else.
class BareLoop {
 public:
  explicit BareLoop(const fs::path& dir) : dir_(dir) {}

  void resetAll() {
    usersPass([](char* marks, int) { std::memset(marks, ' ', 10); });
    for (int n = 1; n <= 10; ++n) totals(n);
    if (unlink((dir_ / "KESMER.CMT").c_str()) != 0) fail("unlink");
  }

  void resetOne(int n) {
    usersPass([](char* marks, int k) { marks[k - 1] = ' '; }, n);
    totals(n);
    const std::string temp = (dir_ / "TEMP.CMT").string();
    unlink(temp.c_str());
    int copy = openFile(temp);
    int comments = openFile((dir_ / "KESMER.CMT").string());
    const std::int64_t count = recordCount(comments, kCommentLength);
    std::array<char, kCommentLength> record{};
    std::int64_t written = 0;
    for (std::int64_t r = 1; r <= count; ++r) {
      const off_t at = static_cast<off_t>((r - 1) * kCommentLength);
      lock(comments, F_WRLCK, at, kCommentLength);
      readAt(comments, record.data(), kCommentLength, at);
      if (record[0] != n || record[1] != 0) {
        writeAt(copy, record.data(), kCommentLength, static_cast<off_t>(written * kCommentLength));
        ++written;
      }
      lock(comments, F_UNLCK, at, kCommentLength);
    }
    lock(comments, F_WRLCK, static_cast<off_t>(count * kCommentLength), 0);
    (void)recordCount(comments, kCommentLength);
    if (fsync(copy) != 0) fail("fsync");
    close(copy);
    if (rename(temp.c_str(), (dir_ / "KESMER.CMT").c_str()) != 0) fail("rename");
    int directory = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (directory < 0 || fsync(directory) != 0) fail("fsync directory");
    close(directory);
    close(comments);
  }

 private:
  template <typename Change>
  void usersPass(Change change, int n = 0) {
    int users = openFile((dir_ / "KESMER.USR").string());
    const std::int64_t count = recordCount(users, kUserLength);
    std::array<char, kUserLength> record{};
    for (std::int64_t r = 1; r <= count; ++r) {
      const off_t at = static_cast<off_t>((r - 1) * kUserLength);
      lock(users, F_WRLCK, at, kUserLength);
      readAt(users, record.data(), kUserLength, at);
      change(record.data() + 47, n);
      writeAt(users, record.data(), kUserLength, at);
      lock(users, F_UNLCK, at, kUserLength);
    }
    close(users);
  }

  void totals(int n) {
    int file = openFile((dir_ / "KEsmer.ToT").string());
    std::array<char, kTotalsLength> record{};
    lock(file, F_WRLCK, 0, kTotalsLength);
    readAt(file, record.data(), kTotalsLength, 0);
    const std::ptrdiff_t slot = n - 1;
    std::memset(record.data() + 502 * slot + 2, 0, 500);
    std::memset(record.data() + 5020 + 2 * slot, 0, 2);
    writeAt(file, record.data(), kTotalsLength, 0);
    lock(file, F_UNLCK, 0, kTotalsLength);
    close(file);
  }

  static int openFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail("open " + path);
    return fd;
  }
  static std::int64_t recordCount(int fd, int length) {
    struct stat info {};
    if (fstat(fd, &info) != 0) fail("fstat");
    return info.st_size / length;
  }
  static void lock(int fd, short type, off_t start, off_t length) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = start;
    region.l_len = length;
    if (fcntl(fd, F_OFD_SETLK, &region) != 0) fail("fcntl");
  }
  static void readAt(int fd, char* buffer, int length, off_t at) {
    if (pread(fd, buffer, static_cast<std::size_t>(length), at) < 0) fail("pread");
  }
  static void writeAt(int fd, const char* buffer, int length, off_t at) {
    if (pwrite(fd, buffer, static_cast<std::size_t>(length), at) != length) fail("pwrite");
  }

  fs::path dir_;
};

// `kesmaint --undo DOOR.CFG` in `dir`, its output dropped, from its start to its end.
// With `straceLog` it runs under strace, as ProgramRun does; without, this process
// traces it itself, only to stop it just before it ends and read its peak memory
// while its pages are still there (the rusage of a child would also count the
// benchmark's own pages, which the forked child held until its exec).
ProgramFigures runUndo(const std::string& program, const fs::path& dir,
                       const std::string& straceLog = "") {
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (straceLog.empty()) {
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      execl(program.c_str(), "kesmaint", "--undo", "DOOR.CFG", static_cast<char*>(nullptr));
    } else {
      execlp("strace", "strace", "-f", "-y", "-o", straceLog.c_str(), program.c_str(), "--undo",
             "DOOR.CFG", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  ProgramFigures figures;
  figures.terminalBytes = -1;
  int status = 0;
  // Traced, it stops once at its exec (a SIGTRAP), where the stop before its end is
  // asked for, and once there; any other signal is passed on.
  while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    int signal = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      figures.peakKiB = peakResidentKiB(child);
      signal = 0;
    } else if (signal == SIGTRAP) {
      ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT);
      signal = 0;
    }
    ptrace(PTRACE_CONT, child, nullptr, signal);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the undo failed");
  figures.seconds = secondsSince(start);
  return figures;
}

// System calls of one program run under strace: those on the user file, and all.
struct CallCounts {
  long userFile = 0;
  long all = 0;
};

CallCounts countLoggedCalls(const fs::path& log) {
  CallCounts calls;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // "PID call(...) = result"; a call cut in two by another process shows again as
    // "<... call resumed>", and signals and exits as "---" and "+++" lines.
    if (line.find("resumed>") != std::string::npos || line.find(" --- ") != std::string::npos ||
        line.find(" +++ ") != std::string::npos) {
      continue;
    }
    ++calls.all;
    // strace -y shows each descriptor with its path: "3</tmp/.../KESMER.USR>".
    if (line.find("/KESMER.USR>") != std::string::npos) ++calls.userFile;
  }
  fs::remove(log);
  return calls;
}

// The calls of a reset, then of the undo of it.
std::pair<CallCounts, CallCounts> countSystemCalls(const std::string& program, const fs::path& dir,
                                                   bool resetAll) {
  const fs::path log = dir.parent_path() / "strace.log";
  if (resetAll) {
    runResetAll(program, dir, log.string());
  } else {
    runResetOne(program, dir, log.string());
  }
  const CallCounts reset = countLoggedCalls(log);
  runUndo(program, dir, log.string());
  return {reset, countLoggedCalls(log)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::vector<std::int64_t> sizeList(const std::string& text) {
  std::vector<std::int64_t> sizes;
  std::istringstream list(text);
  std::string size;
  while (std::getline(list, size, ',')) sizes.push_back(std::stoll(size));
  return sizes;
}

struct Options {
  int rounds = 5;
  std::vector<std::int64_t> sizes = {32767, 100000};
  int clusterRounds = 1;
  std::vector<std::int64_t> clusterSizes = {100000};
  bool cluster = true;
  bool local = true;
  int journalRounds = 0;  // 0: as many as --rounds
  std::int64_t undoMemoryUsers = 1000000;  // 0: the undo's memory is not measured
  std::string program = KESMAINT_PROGRAM;
  std::string baseline;  // empty: the share the program adds is not measured
};

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--no-cluster" || name == "--no-local") {
      (name == "--no-cluster" ? options.cluster : options.local) = false;
      continue;
    }
    if (i + 1 >= argc) fail("option " + name + " needs a value");
    const std::string value = argv[++i];
    if (name == "--rounds") {
      options.rounds = std::stoi(value);
    } else if (name == "--program") {
      // Absolute: the programs run in the door directory.
      options.program = fs::absolute(value).string();
    } else if (name == "--baseline") {
      options.baseline = fs::absolute(value).string();
    } else if (name == "--journal-rounds") {
      options.journalRounds = std::stoi(value);
    } else if (name == "--undo-memory-users") {
      options.undoMemoryUsers = std::stoll(value);
    } else if (name == "--sizes") {
      options.sizes = sizeList(value);
    } else if (name == "--cluster-rounds") {
      options.clusterRounds = std::stoi(value);
    } else if (name == "--cluster-sizes") {
      options.clusterSizes = sizeList(value);
    } else {
      fail("unknown option " + name);
    }
  }
  return options;
}

// strace counts the calls; without it the figures that matter most are missing.
void requireStrace() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((fs::path(dir) / "strace").c_str(), X_OK) == 0) return;
  }
  stop("strace is not installed; it counts the system calls (Debian: apt-get install strace)");
}

// The reset in the baseline comparison whose share is held to a goal: from this
// many users on.
constexpr std::int64_t kBaselineGoalUsers = 100000;

// The worst figure against each goal, over every row printed.
struct Goals {
  // Across the mounts, a row's seconds at the largest size measured.
  struct Timed {
    std::int64_t users = 0;
    double seconds = -1;  // -1: not run
  };

  double localRatio = -1;      // reset time / its floor on the local disk (-1: not run)
  double localUndoRatio = -1;  // undo time / the floor of its reset (-1: not run)
  std::map<std::string, Timed> mounts;  // by row: "all", "one", "undo-all", "undo-one"
  double userCallsPerRecord = -1;        // resets (-1: none run)
  double peakMiB = -1;                   // resets (-1: none run)
  struct {
    std::int64_t users = 0;
    double peakMiB = -1;  // -1: not run
  } undoMemory;
  std::optional<double> baselineShare;   // the most a reset adds to the baseline, in %

  void noteMounts(const std::string& row, std::int64_t users, double seconds) {
    Timed& worst = mounts[row];
    if (users >= worst.users) worst = {users, seconds};
  }

  void print() const {
    const auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
    std::printf("\ngoals:\n");
    if (localRatio >= 0) {
      std::printf("  local disk, reset / floor at most 0.30: worst %.3f, %s\n", localRatio,
                  verdict(localRatio <= 0.30));
      std::printf("  local disk, undo / the floor of its reset at most 0.30: worst %.3f, %s\n",
                  localUndoRatio, verdict(localUndoRatio <= 0.30));
    } else {
      std::printf("  local disk, reset and undo / floor at most 0.30: not measured (--no-local)\n");
    }
    struct MountsGoal {
      const char* row;
      const char* what;
      double bound;
    };
    const MountsGoal mountsGoals[] = {
        {"all", "reset all", 3.0},
        {"one", "reset one", 3.0},
        {"undo-all", "undo of reset all", 3.0},
        {"undo-one", "undo of reset one", 5.0},
    };
    for (const MountsGoal& goal : mountsGoals) {
      const auto found = mounts.find(goal.row);
      if (found == mounts.end() || found->second.seconds < 0) {
        std::printf("  across mounts, %s in at most %.0f s: not measured (see above)\n", goal.what,
                    goal.bound);
        continue;
      }
      std::printf("  across mounts, %s of %lld users in at most %.0f s: %.3f s, %s\n", goal.what,
                  static_cast<long long>(found->second.users), goal.bound, found->second.seconds,
                  verdict(found->second.seconds <= goal.bound));
    }
    if (peakMiB >= 0) {
      std::printf("  calls on the user file per user record of a reset at most 0.1: worst %.4f, "
                  "%s\n",
                  userCallsPerRecord, verdict(userCallsPerRecord <= 0.1));
      std::printf("  peak memory of a reset at most 6 MiB: worst %.2f MiB, %s\n", peakMiB,
                  verdict(peakMiB <= 6.0));
    } else {
      std::printf("  calls and peak memory of a reset: not measured (no reset rows)\n");
    }
    if (undoMemory.peakMiB >= 0) {
      std::printf("  peak memory of the undo of reset all of %lld users at most 8 MiB: "
                  "%.2f MiB, %s\n",
                  static_cast<long long>(undoMemory.users), undoMemory.peakMiB,
                  verdict(undoMemory.peakMiB <= 8.0));
    } else {
      std::printf("  peak memory of the undo at most 8 MiB: not measured\n");
    }
    if (baselineShare) {
      std::printf("  a reset of %lld users or more at most 25%% slower than --baseline: worst "
                  "%+.1f%%, %s\n",
                  static_cast<long long>(kBaselineGoalUsers), *baselineShare,
                  verdict(*baselineShare <= 25.0));
    }
  }
};

const char* const kNone = "-";

// One row of the first table; a negative figure is one not measured.
void printRow(const std::string& place, std::int64_t users, const std::string& row,
              double seconds, double floorSeconds, double terminalBytesPerRecord, double peakKiB,
              double userCalls, double allCalls) {
  std::printf("%-7s %-8lld %-8s %9.3f ", place.c_str(), static_cast<long long>(users), row.c_str(),
              seconds);
  if (floorSeconds > 0) {
    std::printf("%9.3f %7.3f ", floorSeconds, seconds / floorSeconds);
  } else {
    std::printf("%9s %7s ", kNone, kNone);
  }
  if (terminalBytesPerRecord >= 0) {
    std::printf("%11.3f ", terminalBytesPerRecord);
  } else {
    std::printf("%11s ", kNone);
  }
  std::printf("%9.0f %14.4f %13.3f\n", peakKiB, userCalls, allCalls);
  showNow();
}

// One place's rows: every size, both resets each followed by its undo, medians of
// `rounds`. Across the mounts the floor runs for reset all alone, on a door of few
// comments; reset one runs on as many comments as users.
void measurePlace(const std::string& place, const fs::path& work, const Options& options,
                  const std::vector<std::int64_t>& sizes, int rounds, bool acrossMounts,
                  Goals& goals) {
  for (std::int64_t size : sizes) {
    for (const char* name : {"all", "one"}) {
      const std::string reset = name;
      const bool all = reset == "all";
      const std::int64_t comments = acrossMounts && all ? kMountsAllComments : size;
      const bool withFloor = !acrossMounts || all;
      const fs::path original = work / ("door-" + std::to_string(size) + "-" + reset);
      makeDoor(original, size, comments);
      const fs::path copy = work / "run" / "door";
      std::vector<double> programSeconds, bareSeconds, bytes, peaks, undoSeconds, undoPeaks;
      for (int round = 0; round < rounds; ++round) {
        copyDoor(original, copy);
        sync();
        const ProgramFigures figures =
            all ? runResetAll(options.program, copy) : runResetOne(options.program, copy);
        programSeconds.push_back(figures.seconds);
        bytes.push_back(figures.terminalBytes);
        peaks.push_back(static_cast<double>(figures.peakKiB));
        sync();
        const ProgramFigures undo = runUndo(options.program, copy);
        undoSeconds.push_back(undo.seconds);
        undoPeaks.push_back(static_cast<double>(undo.peakKiB));
        if (!withFloor) continue;

        copyDoor(original, copy);
        sync();
        BareLoop bare(copy);
        // The program waits at its menu before the Enter: the loop waits as long.
        usleep(400000);
        const auto start = Clock::now();
        if (all) {
          bare.resetAll();
        } else {
          bare.resetOne(1);
        }
        bareSeconds.push_back(secondsSince(start));
      }
      // System calls, once, on their own run (strace slows everything down).
      copyDoor(original, copy);
      const auto [resetCalls, undoCalls] = countSystemCalls(options.program, copy, all);
      // Reset one passes over the users and the comments: both count as records.
      const double records = static_cast<double>(all ? size : size + comments);
      const auto perUser = [&](const CallCounts& calls) {
        return static_cast<double>(calls.userFile) / static_cast<double>(size);
      };
      const double floorMedian = withFloor ? median(bareSeconds) : -1;
      const double programMedian = median(programSeconds);
      const double undoMedian = median(undoSeconds);
      printRow(place, size, reset, programMedian, floorMedian,
               median(bytes) / static_cast<double>(size), median(peaks), perUser(resetCalls),
               static_cast<double>(resetCalls.all) / records);
      printRow(place, size, "undo-" + reset, undoMedian, floorMedian, -1, median(undoPeaks),
               perUser(undoCalls), static_cast<double>(undoCalls.all) / records);
      if (acrossMounts) {
        goals.noteMounts(reset, size, programMedian);
        goals.noteMounts("undo-" + reset, size, undoMedian);
      } else {
        goals.localRatio = std::max(goals.localRatio, programMedian / floorMedian);
        goals.localUndoRatio = std::max(goals.localUndoRatio, undoMedian / floorMedian);
      }
      goals.userCallsPerRecord = std::max(goals.userCallsPerRecord, perUser(resetCalls));
      goals.peakMiB = std::max(goals.peakMiB, median(peaks) / 1024.0);
      fs::remove_all(original);
    }
  }
  fs::remove_all(work / "run");
}

// The undo's memory does not grow with the door: its peak after a reset of all on a
// large door (few comments: they are not what it holds).
void measureUndoMemory(const fs::path& work, const Options& options, Goals& goals) {
  const fs::path door = work / "door";
  makeDoor(door, options.undoMemoryUsers, 100);
  sync();
  runResetAll(options.program, door);
  sync();
  const ProgramFigures undo = runUndo(options.program, door);
  std::printf("\nundo of reset all, %lld users: %.3f s, peak %ld KiB\n",
              static_cast<long long>(options.undoMemoryUsers), undo.seconds, undo.peakKiB);
  showNow();
  goals.undoMemory.users = options.undoMemoryUsers;
  goals.undoMemory.peakMiB = static_cast<double>(undo.peakKiB) / 1024.0;
  fs::remove_all(work);
}

// The second table: the resets on the local disk against a baseline program. Each
// round runs the program and the baseline on fresh copies, in turn first, so that a
// slow spell of the shared machine falls on both alike.
void measureBaseline(const fs::path& work, const Options& options, Goals& goals) {
  const int rounds = options.journalRounds > 0 ? options.journalRounds : options.rounds;
  std::printf("\n%-8s %-6s %9s %10s %9s %13s\n", "records", "reset", "program_s", "baseline_s",
              "added_%", "journal_B/rec");
  for (std::int64_t size : options.sizes) {
    const fs::path original = work / ("door-" + std::to_string(size));
    makeDoor(original, size, size);
    const fs::path copy = work / "run" / "door";
    const fs::path previous = work / "previous";
    for (const bool all : {true, false}) {
      // What the same reset done before left (its journal, and after a reset of all the
      // comments file it kept): the program replaces it, as it would in use. Copied,
      // never linked, so that dropping it costs what it would.
      fs::remove_all(previous);
      fs::create_directories(previous);
      copyDoor(original, copy);
      all ? runResetAll(options.program, copy) : runResetOne(options.program, copy);
      for (const char* name : {"KESMAINT.UND", "KESMAINT.UNC"}) {
        if (fs::exists(copy / name)) fs::copy_file(copy / name, previous / name);
      }
      // The baseline's door holds what the baseline left, when it writes a journal.
      const auto reset = [&](const std::string& program) {
        copyDoor(original, copy);
        if (program == options.program) {
          for (const auto& left : fs::directory_iterator(previous)) {
            fs::copy_file(left.path(), copy / left.path().filename());
          }
        }
        sync();
        return all ? runResetAll(program, copy).seconds : runResetOne(program, copy).seconds;
      };
      std::vector<double> programSeconds, baselineSeconds, journalBytes;
      for (int round = 0; round < rounds; ++round) {
        const bool baselineFirst = round % 2 == 1;
        if (!options.baseline.empty() && baselineFirst) {
          baselineSeconds.push_back(reset(options.baseline));
        }
        programSeconds.push_back(reset(options.program));
        journalBytes.push_back(static_cast<double>(fs::file_size(copy / "KESMAINT.UND")));
        if (!options.baseline.empty() && !baselineFirst) {
          baselineSeconds.push_back(reset(options.baseline));
        }
      }
      const double programMedian = median(programSeconds);
      // Every record of the benchmark's door has marks to clear.
      std::printf("%-8lld %-6s %9.3f ", static_cast<long long>(size), all ? "all" : "one",
                  programMedian);
      if (baselineSeconds.empty()) {
        std::printf("%10s %9s ", kNone, kNone);
      } else {
        const double baselineMedian = median(baselineSeconds);
        const double share = 100.0 * (programMedian - baselineMedian) / baselineMedian;
        std::printf("%10.3f %9.1f ", baselineMedian, share);
        if (size >= kBaselineGoalUsers) {
          goals.baselineShare = std::max(goals.baselineShare.value_or(share), share);
        }
      }
      std::printf("%13.2f\n", median(journalBytes) / static_cast<double>(size));
      showNow();
    }
    fs::remove_all(original);
  }
  fs::remove_all(work / "run");
}

// Runs the glusterfs-pair script: "start STATE" or "stop STATE". Its exit code.
int glusterPair(const std::string& action, const fs::path& state) {
  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    execl(KESMAINT_GLUSTER_PAIR, KESMAINT_GLUSTER_PAIR, action.c_str(), state.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) fail("waitpid");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  requireStrace();
  const fs::path work = fs::temp_directory_path() / ("kesmaint-bench-" + std::to_string(getpid()));
  std::printf("%-7s %-8s %-8s %9s %9s %7s %11s %9s %14s %13s\n", "place", "records", "reset",
              "program_s", "floor_s", "ratio", "term_B/rec", "peak_KiB", "user_calls/rec",
              "all_calls/rec");
  Goals goals;
  if (options.local) {
    measurePlace("local", work / "local", options, options.sizes, options.rounds, false, goals);
    if (options.undoMemoryUsers > 0) measureUndoMemory(work / "undo-memory", options, goals);
  }
  measureBaseline(work / "baseline", options, goals);
  if (options.cluster) {
    // The cluster set-up mounts one volume twice; the door goes on one mount, as the
    // program would find it on a machine of its own. One glusterd runs at a time: the
    // script waits for another to go, and says why when it cannot run here.
    const fs::path state = work / "cluster";
    fs::create_directories(state);
    const int started = glusterPair("start", state);
    if (started == 0) {
      measurePlace("mounts", state / "a" / "bench", options, options.clusterSizes,
                   options.clusterRounds, true, goals);
    } else {
      std::printf("mounts: skipped: the GlusterFS pair did not start (exit %d%s)\n", started,
                  started == 77 ? ", unavailable here: reason above" : "");
    }
    glusterPair("stop", state);
  }
  goals.print();
  fs::remove_all(work);
  return 0;
}
