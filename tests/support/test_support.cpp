/*
 * Shared test helpers: checking that an action raises a given numbered error, whole-file binary
 * reads and writes with a report of the first differing byte, temporary directories that can be
 * entered and are removed afterwards, and forked children that run code, drop root privileges, or
 * hold and query POSIX record locks. The lock helpers work through a child process because fcntl
 * locks belong to a process, so a lock this process holds would never show as in its own way.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/error_text.h"
#include "common/fatal_error.h"

namespace kesmaint {

::testing::AssertionResult raisesError(int code, const std::function<void()>& action) {
  // Only FatalError is caught; any other exception from the action passes out of raisesError to
  // the caller.
  try {
    action();
  } catch (const FatalError& error) {
    if (error.key() == numberedErrorKey(code)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "raised " << (error.key() - 0x1000) << " \"" << errorText(error.key())
           << "\", expected " << code << " \"" << errorText(numberedErrorKey(code)) << "\"";
  }
  // Reached only when the action returned normally.
  return ::testing::AssertionFailure() << "raised nothing, expected " << code << " \""
                                       << errorText(numberedErrorKey(code)) << "\"";
}

namespace fs = std::filesystem;

template <typename ByteString>
std::optional<ByteString> readFileIfPresent(const fs::path& path) {
  // Opening at the end makes tellg the file's size; a file that cannot be opened counts as absent,
  // not as an error.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // In one read: door files run to megabytes, which a character at a time takes long.
  ByteString bytes(static_cast<std::size_t>(in.tellg()), 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read after a successful open throws rather than returning absence or a truncated
  // result.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// The template is defined only in this file, so these explicit instantiations are what let other
// files use it with std::string and Bytes.
template std::optional<std::string> readFileIfPresent(const fs::path& path);
template std::optional<Bytes> readFileIfPresent(const fs::path& path);

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state covers both a failed open and a failed write, so either one throws.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

template <typename ByteString>
std::string firstDifference(const std::optional<ByteString>& actual,
                            const std::optional<ByteString>& expected) {
  // Equal contents, or both files absent, give the empty string that callers read as no
  // difference.
  if (actual == expected) return "";
  if (!actual) return "the file is missing";
  if (!expected) return "the file should not exist";
  std::string text;
  if (actual->size() != expected->size()) {
    text = "length " + std::to_string(actual->size()) + ", expected " +
           std::to_string(expected->size());
  }
  std::size_t i = 0;
  while (i < actual->size() && i < expected->size() && (*actual)[i] == (*expected)[i]) ++i;
  // When one is a prefix of the other only the length is reported: sizes 10 and 12 sharing their
  // first 10 bytes give "length 10, expected 12".
  if (i == actual->size() || i == expected->size()) return text;
  const auto byteAt = [i](const ByteString& bytes) {
    // Cast through uint8_t so a char holding a byte above 127 prints as 128 to 255, not as a
    // negative number.
    return std::to_string(static_cast<unsigned>(static_cast<std::uint8_t>(bytes[i])));
  };
  return text + (text.empty() ? "" : "; ") + "byte " + std::to_string(i) + " is " +
         byteAt(*actual) + ", expected " + byteAt(*expected);
}

}  // namespace

std::string differenceOf(const std::optional<std::string>& actual,
                         const std::optional<std::string>& expected) {
  return firstDifference(actual, expected);
}

std::string differenceOf(const std::optional<Bytes>& actual, const std::optional<Bytes>& expected) {
  return firstDifference(actual, expected);
}

::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  const std::string difference = differenceOf(actual, expected);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}

ScratchDir::ScratchDir(Mode mode) {
  // mkdtemp rewrites the XXXXXX in place, so after the call the string holds the new directory's
  // name.
  std::string pattern = (fs::temp_directory_path() / "kesmaint-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // In enter mode the working directory is saved for the destructor to restore; helpers such as
  // diskName work on the current directory.
  if (mode == kEnter) {
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws; the directory is left before it is removed.
  if (previous_) fs::current_path(*previous_, ignored);
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, std::string_view bytes) const {
  writeFile(path_ / name, bytes);
}

std::string ScratchDir::read(const std::string& name) const { return readFile(path_ / name); }

bool ScratchDir::exists(const std::string& name) const {
  std::error_code ignored;
  // symlink_status makes a dangling symbolic link count as present.
  return fs::exists(fs::symlink_status(path_ / name, ignored));
}

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> names;
  // Sorted so the listing has the same order on every file system.
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

int runInChild(const std::function<int()>& body) {
  pid_t child = ::fork();
  // A failed fork, a wait error other than EINTR, and a child ended by a signal all give -1.
  if (child < 0) return -1;
  if (child == 0) {
    // A body that throws leaves this at 255; _exit skips the atexit handlers and stream flushes
    // the child inherited from the parent.
    int status = 255;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runWithoutPrivileges(const std::function<int()>& body) {
  return runInChild([&] {
    constexpr uid_t kNobody = 65534;
    // Only when running as root. The group is changed first, because once the user is nobody
    // setgid is no longer permitted; 254 reports that the drop failed.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 254;
    return body();
  });
}

namespace {

// A write lock on bytes [start, start + length); length 0 reaches past the end.
struct flock writeLockOn(off_t start, off_t length) {
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = start;
  region.l_len = length;
  return region;
}

// F_GETLK on `fd`: it reports the locks of other processes (classic or
// open-file-description) that a write lock on the bytes would meet, never the
// asker's own. Safe after fork.
LockInTheWay askLock(int fd, off_t start, off_t length) {
  struct flock region = writeLockOn(start, length);
  // Callers take a negative type in the returned answer as no answer.
  if (fd < 0 || ::fcntl(fd, F_GETLK, &region) != 0) return {};
  // After the call l_type is F_UNLCK when nothing is in the way, else the type and range of a
  // blocking lock.
  return {region.l_type, region.l_start, region.l_len};
}

// One-byte messages between the test and the child.
constexpr char kLocked = 'L';
constexpr char kRefused = 'R';
constexpr char kQuery = 'q';
constexpr char kNoneHeld = 'n';
constexpr char kHeld = 'y';

// The child: only calls that are safe after fork in a possibly threaded process.
[[noreturn]] void holdLock(const char* path, off_t offset, off_t length, int commands,
                           int answers) {
  const int fd = open(path, O_RDWR);
  const struct flock lock = writeLockOn(offset, length);
  // F_SETLK does not wait: if another process already holds a conflicting lock the child reports
  // kRefused, yet still answers queries.
  const char status = (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0) ? kLocked : kRefused;
  if (write(answers, &status, 1) != 1) _exit(1);

  char command = 0;
  while (read(commands, &command, 1) == 1) {
    if (command != kQuery) continue;
    // Asked from inside the holder, so its own lock is left out and only locks of other processes,
    // such as the program under test, make the answer kHeld.
    const char answer = askLock(fd, 0, 0).type == F_UNLCK ? kNoneHeld : kHeld;
    if (write(answers, &answer, 1) != 1) _exit(1);
  }
  _exit(0);  // the test closed its end: let go of the lock by ending
}

}  // namespace

LockHolder::LockHolder(const fs::path& path, off_t offset, off_t length) {
  int commands[2];
  int answers[2];
  // O_CLOEXEC keeps these ends out of any program started later.
  if (pipe2(commands, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(answers, O_CLOEXEC) != 0) {
    close(commands[0]);
    close(commands[1]);
    throw std::runtime_error("pipe failed");
  }
  const std::string name = path.string();
  child_ = fork();
  if (child_ == 0) {
    close(commands[1]);
    close(answers[0]);
    // holdLock never returns, so the child never reaches the parent's code below.
    holdLock(name.c_str(), offset, length, commands[0], answers[1]);
  }
  // Each side closes the ends it does not use, so the child's read sees end of file once the
  // parent closes its command end.
  close(commands[0]);
  close(answers[1]);
  toChild_ = commands[1];
  fromChild_ = answers[0];
  if (child_ < 0) {
    close(toChild_);
    close(fromChild_);
    throw std::runtime_error("fork failed");
  }
  char status = 0;
  // Blocks until the child reports; holding_ is true only when it took the lock.
  holding_ = read(fromChild_, &status, 1) == 1 && status == kLocked;
}

LockHolder::~LockHolder() {
  // Closing the command end ends the child's read loop, so it exits and its lock goes with it;
  // waitpid then reaps it.
  close(toChild_);
  close(fromChild_);
  waitpid(child_, nullptr, 0);
}

bool LockHolder::othersHoldLock() {
  const char command = kQuery;
  char answer = 0;
  if (write(toChild_, &command, 1) != 1 || read(fromChild_, &answer, 1) != 1) {
    throw std::runtime_error("the lock holder did not answer");
  }
  // Anything but kNoneHeld counts as another process holding a lock that overlaps the file.
  return answer != kNoneHeld;
}

LockInTheWay lockInTheWay(const fs::path& path, off_t start, off_t length) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  // The question is asked from a child so that locks this test process holds are reported too.
  const int status = runInChild([&] {
    ::close(pipeEnds[0]);
    const int fd = ::open(path.c_str(), O_RDWR);
    const LockInTheWay answer = askLock(fd, start, length);
    if (answer.type < 0) return 1;
    return ::write(pipeEnds[1], &answer, sizeof answer) == sizeof answer ? 0 : 1;
  });
  ::close(pipeEnds[1]);
  LockInTheWay answer;
  // The child writes its whole answer before exiting, and an answer this small fits in the pipe's
  // buffer, so waiting for the child first does not stall it.
  if (status != 0 || ::read(pipeEnds[0], &answer, sizeof answer) != sizeof answer) answer = {};
  ::close(pipeEnds[0]);
  return answer;
}

bool fileIsLocked(const fs::path& path) {
  // Start 0 and length 0 ask about the whole file, however long.
  const LockInTheWay lock = lockInTheWay(path, 0, 0);
  if (lock.type < 0) throw std::runtime_error("cannot ask for the locks on " + path.string());
  return lock.type != F_UNLCK;
}

}  // namespace kesmaint
