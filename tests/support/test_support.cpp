#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "common/error_text.h"
#include "common/fatal_error.h"

namespace kesmaint {

::testing::AssertionResult raisesError(int code, const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& error) {
    if (error.key() == numberedErrorKey(code)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "raised " << (error.key() - 0x1000) << " \"" << errorText(error.key())
           << "\", expected " << code << " \"" << errorText(numberedErrorKey(code)) << "\"";
  }
  return ::testing::AssertionFailure() << "raised nothing, expected " << code << " \""
                                       << errorText(numberedErrorKey(code)) << "\"";
}

namespace fs = std::filesystem;

ScratchDir::ScratchDir(Mode mode) {
  std::string pattern = (fs::temp_directory_path() / "kesmaint-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (mode == kEnter) {
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (previous_) fs::current_path(*previous_, ignored);
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) throw std::runtime_error("cannot write " + (path_ / name).string());
}

std::string ScratchDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::exists(const std::string& name) const {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path_ / name, ignored));
}

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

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
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  const char status = (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0) ? kLocked : kRefused;
  if (write(answers, &status, 1) != 1) _exit(1);

  char command = 0;
  while (read(commands, &command, 1) == 1) {
    if (command != kQuery) continue;
    // F_GETLK reports locks of other processes (classic or open-file-description)
    // that would conflict; our own are never reported.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;  // to the end of the file and beyond
    char answer = kHeld;
    if (fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK) {
      answer = kNoneHeld;
    }
    if (write(answers, &answer, 1) != 1) _exit(1);
  }
  _exit(0);  // the test closed its end: let go of the lock by ending
}

}  // namespace

LockHolder::LockHolder(const fs::path& path, off_t offset, off_t length) {
  int commands[2];
  int answers[2];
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
    holdLock(name.c_str(), offset, length, commands[0], answers[1]);
  }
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
  holding_ = read(fromChild_, &status, 1) == 1 && status == kLocked;
}

LockHolder::~LockHolder() {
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
  return answer != kNoneHeld;
}

}  // namespace kesmaint
