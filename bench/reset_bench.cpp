// Measures the two resets against the floor they cannot beat: a bare loop of the
// same lock, positioned read, change, positioned write and unlock calls.
//
// For each size it generates a door directory, then alternates, round by round:
//   (a) the real program in an 80x25 pseudo-terminal, timed from the Enter that
//       starts the reset to the frame that ends it, counting the terminal bytes;
//   (b) the bare loop on a fresh copy of the same data.
// It prints medians: the ratio (a)/(b), terminal bytes per record, the program's
// peak resident memory, and (once per size, under strace) system calls per record.
//
//   kesmaint_reset_bench [--rounds N] [--sizes 32767,100000] [--program PATH]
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

// The system-call counts come from strace; without it the counting run would wait
// for a program that never starts, so its absence ends the benchmark before anything.
void requireStrace() {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "reset_bench: strace not found (install it as root: apt-get install strace)\n");
    std::exit(1);
  }
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) fail("cannot write " + path.string());
}

// A door directory with `records` users (every mark set) and `records` comments.
void makeDoor(const fs::path& dir, std::int64_t records) {
  fs::create_directories(dir);
  std::string users(static_cast<std::size_t>(records) * kUserLength, 'u');
  for (std::int64_t r = 0; r < records; ++r) {
    users.replace(static_cast<std::size_t>(r * kUserLength + 47), 10, "XXXXXXXXXX");
  }
  writeFile(dir / "KESMER.USR", users);
  std::string comments(static_cast<std::size_t>(records) * kCommentLength, 'c');
  for (std::int64_t r = 0; r < records; ++r) {
    const auto at = static_cast<std::size_t>(r * kCommentLength);
    comments[at] = static_cast<char>(r % 10 + 1);
    comments[at + 1] = 0;
  }
  writeFile(dir / "KESMER.CMT", comments);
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
  // With `straceTable`, the program runs under strace -c, which writes its table there.
  ProgramRun(const std::string& program, const fs::path& dir, const std::string& straceTable) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) fail("forkpty");
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm", 1);
      setenv("LANG", "C.UTF-8", 1);
      if (straceTable.empty()) {
        execl(program.c_str(), "kesmaint", "DOOR.CFG", static_cast<char*>(nullptr));
      } else {
        execlp("strace", "strace", "-f", "-c", "-o", straceTable.c_str(), program.c_str(),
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
                           const std::string& straceTable = "") {
  ProgramRun run(program, dir, straceTable);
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
                           const std::string& straceTable = "") {
  ProgramRun run(program, dir, straceTable);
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

// System calls of one program run in the terminal, counted by strace: {name: count}.
std::map<std::string, long> countSystemCalls(const std::string& program, const fs::path& dir,
                                             bool resetAll) {
  const fs::path table = dir.parent_path() / "strace.txt";
  if (resetAll) {
    runResetAll(program, dir, table.string());
  } else {
    runResetOne(program, dir, table.string());
  }
  std::map<std::string, long> calls;
  std::ifstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    std::string word;
    while (fields >> word) words.push_back(word);
    // "% time seconds usecs/call calls [errors] syscall"
    if (words.size() >= 5 && std::isdigit(static_cast<unsigned char>(words[0][0])) != 0 &&
        words.back() != "total") {
      calls[words.back()] = std::stol(words[3]);
    }
  }
  return calls;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Options {
  int rounds = 5;
  std::vector<std::int64_t> sizes = {32767, 100000};
  std::string program = KESMAINT_PROGRAM;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--rounds") {
      options.rounds = std::stoi(value);
    } else if (name == "--program") {
      options.program = value;
    } else if (name == "--sizes") {
      options.sizes.clear();
      std::istringstream list(value);
      std::string size;
      while (std::getline(list, size, ',')) options.sizes.push_back(std::stoll(size));
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  requireStrace();
  const fs::path work = fs::temp_directory_path() / ("kesmaint-bench-" + std::to_string(getpid()));
  std::printf("%-8s %-6s %9s %9s %7s %11s %9s %13s %13s\n", "records", "reset", "program_s",
              "bare_s", "ratio", "term_B/rec", "peak_KiB", "file_calls/rec", "all_calls/rec");
  for (std::int64_t size : options.sizes) {
    const fs::path original = work / ("door-" + std::to_string(size));
    makeDoor(original, size);
    const fs::path copy = work / "run" / "door";
    for (const std::string reset : {"all", "one"}) {
      std::vector<double> programSeconds, bareSeconds, bytes, peaks;
      for (int round = 0; round < options.rounds; ++round) {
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
      const auto calls = countSystemCalls(options.program, copy, reset == "all");
      long fileCalls = 0, allCalls = 0;
      for (const auto& [name, count] : calls) {
        allCalls += count;
        if (name == "fcntl" || name == "pread64" || name == "pwrite64") fileCalls += count;
      }
      // Reset one passes over the users and the comments: both count as records.
      const double records = static_cast<double>(reset == "all" ? size : 2 * size);
      const double programMedian = median(programSeconds);
      const double bareMedian = median(bareSeconds);
      std::printf("%-8lld %-6s %9.3f %9.3f %7.3f %11.3f %9.0f %13.3f %13.3f\n",
                  static_cast<long long>(size), reset.c_str(), programMedian, bareMedian,
                  programMedian / bareMedian, median(bytes) / static_cast<double>(size),
                  median(peaks), static_cast<double>(fileCalls) / records,
                  static_cast<double>(allCalls) / records);
      std::fflush(stdout);
    }
  }
  fs::remove_all(work);
  return 0;
}
