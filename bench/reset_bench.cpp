// Measures the two resets against the floor a record-at-a-time reset cannot beat: a
// bare loop of one lock, positioned read, change, positioned write and unlock per
// record, as the door itself updates a record.
//
// For each place (the local disk, then two mounts of a GlusterFS volume where the
// cluster set-up can run here) and each size it generates a door directory, then
// alternates, round by round:
//   (a) the real program in an 80x25 pseudo-terminal, timed from the Enter that
//       starts the reset to the frame that ends it, counting the terminal bytes;
//   (b) the bare loop on a fresh copy of the same data.
// It prints medians: the ratio (a)/(b), terminal bytes per record, the program's
// peak resident memory, and (once per size, under strace) the program's system calls
// on the user file per user record and all its system calls per record. Then the
// goals, each with the worst figure and whether it is met.
//
// A second table gives the undo journal's cost on the local disk: the same reset,
// timed the same way, by this program and by a baseline program given with
// --baseline (the program as it was before it wrote a journal), alternating round
// by round on fresh copies of the same door; the share the journal adds is
// (program - baseline) / baseline of the medians. The program's door holds what the
// same reset left the time before, which it replaces. With it, the journal's size per
// record and the time of `kesmaint --undo` after the reset.
//
//   kesmaint_reset_bench [--rounds N] [--sizes 32767,100000] [--program PATH]
//                        [--baseline PATH] [--journal-rounds N] [--no-local]
//                        [--cluster-rounds N] [--cluster-sizes 100000] [--no-cluster]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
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

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "reset_bench: %s (%s)\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) fail("cannot write " + path.string());
}

// A door directory with `records` users (every mark set) and `comments` comments.
void makeDoor(const fs::path& dir, std::int64_t records, std::int64_t comments) {
  fs::create_directories(dir);
  std::string users(static_cast<std::size_t>(records) * kUserLength, 'u');
  for (std::int64_t r = 0; r < records; ++r) {
    users.replace(static_cast<std::size_t>(r * kUserLength + 47), 10, "XXXXXXXXXX");
  }
  writeFile(dir / "KESMER.USR", users);
  std::string commentBytes(static_cast<std::size_t>(comments) * kCommentLength, 'c');
  for (std::int64_t r = 0; r < comments; ++r) {
    const auto at = static_cast<std::size_t>(r * kCommentLength);
    commentBytes[at] = static_cast<char>(r % 10 + 1);
    commentBytes[at + 1] = 0;
  }
  writeFile(dir / "KESMER.CMT", commentBytes);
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
    const long peak = peakResidentKiB();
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
  long peakResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
  }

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
    std::memset(record.data() + 502 * (n - 1) + 2, 0, 500);
    std::memset(record.data() + 5020 + 2 * (n - 1), 0, 2);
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

// System calls of one program run under strace: those on the user file, and all.
struct CallCounts {
  long userFile = 0;
  long all = 0;
};

CallCounts countSystemCalls(const std::string& program, const fs::path& dir, bool resetAll) {
  const fs::path log = dir.parent_path() / "strace.log";
  if (resetAll) {
    runResetAll(program, dir, log.string());
  } else {
    runResetOne(program, dir, log.string());
  }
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

// `kesmaint --undo DOOR.CFG` in `dir`, its output dropped: the seconds it took.
double undoSeconds(const std::string& program, const fs::path& dir) {
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(program.c_str(), "kesmaint", "--undo", "DOOR.CFG", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the undo failed");
  return secondsSince(start);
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
  std::string program = KESMAINT_PROGRAM;
  std::string baseline;  // empty: the journal's share is not measured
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
  std::fprintf(stderr,
               "reset_bench: strace is not installed; it counts the system calls "
               "(Debian: apt-get install strace)\n");
  std::exit(1);
}

// The worst figure against each goal, over every row printed.
struct Goals {
  double localRatio = -1;         // program time / floor time on the local disk (-1: not run)
  double clusterAllSeconds = -1;  // reset all of the largest cluster size (-1: not run)
  std::int64_t clusterAllSize = 0;
  double userCallsPerRecord = 0;
  double peakMiB = 0;

  void print() const {
    const auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
    std::printf("\ngoals:\n");
    if (localRatio >= 0) {
      std::printf("  local disk, program / floor at most 0.30: worst %.3f, %s\n", localRatio,
                  verdict(localRatio <= 0.30));
    } else {
      std::printf("  local disk, program / floor at most 0.30: not measured (--no-local)\n");
    }
    if (clusterAllSeconds >= 0) {
      std::printf("  across mounts, reset all of %lld users in at most 3 s: %.3f s, %s\n",
                  static_cast<long long>(clusterAllSize), clusterAllSeconds,
                  verdict(clusterAllSeconds <= 3.0));
    } else {
      std::printf("  across mounts, reset all in at most 3 s: not measured (see above)\n");
    }
    std::printf("  calls on the user file per user record at most 0.1: worst %.4f, %s\n",
                userCallsPerRecord, verdict(userCallsPerRecord <= 0.1));
    std::printf("  peak memory at most 6 MiB: worst %.2f MiB, %s\n", peakMiB,
                verdict(peakMiB <= 6.0));
  }
};

// One place's rows: every size, both resets (or those asked for), medians of `rounds`.
void measurePlace(const std::string& place, const fs::path& work, const Options& options,
                  const std::vector<std::int64_t>& sizes, int rounds,
                  const std::vector<std::string>& resets, bool fewComments, Goals& goals) {
  for (std::int64_t size : sizes) {
    const fs::path original = work / ("door-" + std::to_string(size));
    // Reset all only deletes the comments file: there a short one will do.
    makeDoor(original, size, fewComments ? 100 : size);
    const fs::path copy = work / "run" / "door";
    for (const std::string& reset : resets) {
      std::vector<double> programSeconds, bareSeconds, bytes, peaks;
      for (int round = 0; round < rounds; ++round) {
        copyDoor(original, copy);
        sync();
        const ProgramFigures figures = reset == "all" ? runResetAll(options.program, copy)
                                                      : runResetOne(options.program, copy);
        programSeconds.push_back(figures.seconds);
        bytes.push_back(figures.terminalBytes);
        peaks.push_back(static_cast<double>(figures.peakKiB));

        copyDoor(original, copy);
        sync();
        BareLoop bare(copy);
        // The program waits at its menu before the Enter: the loop waits as long.
        usleep(400000);
        const auto start = Clock::now();
        if (reset == "all") {
          bare.resetAll();
        } else {
          bare.resetOne(1);
        }
        bareSeconds.push_back(secondsSince(start));
      }
      // System calls, once, on their own run (strace slows everything down).
      copyDoor(original, copy);
      const CallCounts calls = countSystemCalls(options.program, copy, reset == "all");
      // Reset one passes over the users and the comments: both count as records.
      const double records = static_cast<double>(reset == "all" ? size : 2 * size);
      const double userCalls = static_cast<double>(calls.userFile) / static_cast<double>(size);
      const double programMedian = median(programSeconds);
      const double bareMedian = median(bareSeconds);
      const double ratio = programMedian / bareMedian;
      const double peak = median(peaks);
      std::printf("%-7s %-8lld %-6s %9.3f %9.3f %7.3f %11.3f %9.0f %14.4f %13.3f\n",
                  place.c_str(), static_cast<long long>(size), reset.c_str(), programMedian,
                  bareMedian, ratio, median(bytes) / static_cast<double>(size), peak, userCalls,
                  static_cast<double>(calls.all) / records);
      std::fflush(stdout);
      if (place == "local") goals.localRatio = std::max(goals.localRatio, ratio);
      if (place != "local" && reset == "all" && size >= goals.clusterAllSize) {
        goals.clusterAllSize = size;
        goals.clusterAllSeconds = programMedian;
      }
      goals.userCallsPerRecord = std::max(goals.userCallsPerRecord, userCalls);
      goals.peakMiB = std::max(goals.peakMiB, peak / 1024.0);
    }
    fs::remove_all(original);
  }
  fs::remove_all(work / "run");
}

// The undo journal's cost on the local disk: the second table. Each round runs the
// program and the baseline on fresh copies, in turn first, so that a slow spell of
// the shared machine falls on both alike.
void measureJournal(const fs::path& work, const Options& options) {
  const int rounds = options.journalRounds > 0 ? options.journalRounds : options.rounds;
  std::printf("\n%-8s %-6s %9s %10s %9s %13s %9s\n", "records", "reset", "program_s",
              "baseline_s", "journal_%", "journal_B/rec", "undo_s");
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
      std::vector<double> programSeconds, baselineSeconds, journalBytes, undo;
      for (int round = 0; round < rounds; ++round) {
        const bool baselineFirst = round % 2 == 1;
        if (!options.baseline.empty() && baselineFirst) {
          baselineSeconds.push_back(reset(options.baseline));
        }
        programSeconds.push_back(reset(options.program));
        journalBytes.push_back(static_cast<double>(fs::file_size(copy / "KESMAINT.UND")));
        undo.push_back(undoSeconds(options.program, copy));
        if (!options.baseline.empty() && !baselineFirst) {
          baselineSeconds.push_back(reset(options.baseline));
        }
      }
      const double programMedian = median(programSeconds);
      // Every record of the benchmark's door has marks to clear.
      std::printf("%-8lld %-6s %9.3f ", static_cast<long long>(size), all ? "all" : "one",
                  programMedian);
      if (baselineSeconds.empty()) {
        std::printf("%10s %9s ", "-", "-");
      } else {
        const double baselineMedian = median(baselineSeconds);
        std::printf("%10.3f %9.1f ", baselineMedian,
                    100.0 * (programMedian - baselineMedian) / baselineMedian);
      }
      std::printf("%13.2f %9.3f\n", median(journalBytes) / static_cast<double>(size),
                  median(undo));
      std::fflush(stdout);
    }
    fs::remove_all(original);
  }
  fs::remove_all(work / "run");
}

// Runs the glusterfs-pair script: "start STATE" or "stop STATE". Its exit code.
int glusterPair(const std::string& action, const fs::path& state) {
  const std::string command = std::string("'") + KESMAINT_GLUSTER_PAIR + "' " + action + " '" +
                              state.string() + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  requireStrace();
  const fs::path work = fs::temp_directory_path() / ("kesmaint-bench-" + std::to_string(getpid()));
  std::printf("%-7s %-8s %-6s %9s %9s %7s %11s %9s %14s %13s\n", "place", "records", "reset",
              "program_s", "floor_s", "ratio", "term_B/rec", "peak_KiB", "user_calls/rec",
              "all_calls/rec");
  Goals goals;
  if (options.local) {
    measurePlace("local", work / "local", options, options.sizes, options.rounds, {"all", "one"},
                 false, goals);
  }
  measureJournal(work / "journal", options);
  if (options.cluster) {
    // The cluster set-up mounts one volume twice; the door goes on one mount, as the
    // program would find it on a machine of its own. One glusterd runs at a time: the
    // script waits for another to go, and says why when it cannot run here.
    const fs::path state = work / "cluster";
    fs::create_directories(state);
    const int started = glusterPair("start", state);
    if (started == 0) {
      measurePlace("mounts", state / "a" / "bench", options, options.clusterSizes,
                   options.clusterRounds, {"all"}, true, goals);
    } else {
      std::printf("mounts: skipped: the GlusterFS pair did not start (exit %d%s)\n", started,
                  started == 77 ? ", unavailable here: reason above" : "");
    }
    glusterPair("stop", state);
  }
  // The journal's table alone has no goal of its own to print.
  if (options.local || options.cluster) goals.print();
  fs::remove_all(work);
  return 0;
}
