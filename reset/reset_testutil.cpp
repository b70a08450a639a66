#include "reset/reset_testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kesmaint::reset_testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : previous_(fs::current_path().string()) {
  std::string pattern = (fs::temp_directory_path() / "kesmaint-reset-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = pattern;
  fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

Bytes patternBytes(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    auto value = static_cast<std::uint8_t>(state >> 16);
    if (value == 0x00 || value == 0x20) value = 0x5A;
    byte = value;
  }
  return bytes;
}

void writeFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "writing " << name;
}

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string diskName(const std::string& name) {
  for (const auto& entry : fs::directory_iterator(".")) {
    std::string found = entry.path().filename().string();
    if (lowerCase(found) == lowerCase(name)) return found;
  }
  return "";
}

Bytes readFile(const std::string& name) {
  std::string found = diskName(name);
  if (found.empty()) {
    ADD_FAILURE() << "no file " << name;
    return {};
  }
  std::ifstream in(found, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> directoryNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes joinRecords(const std::vector<Bytes>& records) {
  Bytes all;
  for (const Bytes& record : records) all.insert(all.end(), record.begin(), record.end());
  return all;
}

void FrameRecorder::present(const Screen& screen, CursorShape cursor, bool waiting) {
  if (waiting) waits_.push_back(screen);
  ScriptedBackend::present(screen, cursor, waiting);
}

void expectCells(const Screen& screen, int row, int column, std::string_view text, int fg, int bg) {
  const std::uint8_t attribute = colourAttribute(fg, bg);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int at = column + static_cast<int>(i);
    const Cell& cell = screen.cell(row, at);
    EXPECT_EQ(static_cast<char>(cell.character), text[i]) << "row " << row << " column " << at;
    EXPECT_EQ(cell.attribute, attribute) << "row " << row << " column " << at;
  }
}

namespace {

// One-byte messages between the test and the child.
constexpr char kLocked = 'L';
constexpr char kRefused = 'R';
constexpr char kQuery = 'q';
constexpr char kNoneHeld = 'n';
constexpr char kHeld = 'y';

// The child: only calls that are safe after fork in a possibly threaded process.
[[noreturn]] void runHolder(const char* path, off_t offset, off_t length, int commands,
                            int answers) {
  int fd = open(path, O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  char status = (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0) ? kLocked : kRefused;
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

LockHolder::LockHolder(const std::string& path, off_t offset, off_t length) {
  int commands[2];
  int answers[2];
  if (pipe(commands) != 0 || pipe(answers) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  child_ = fork();
  if (child_ == 0) {
    close(commands[1]);
    close(answers[0]);
    runHolder(path.c_str(), offset, length, commands[0], answers[1]);
  }
  close(commands[0]);
  close(answers[1]);
  toChild_ = commands[1];
  fromChild_ = answers[0];
  if (child_ < 0) {
    ADD_FAILURE() << "fork failed";
    return;
  }
  char status = 0;
  holding_ = read(fromChild_, &status, 1) == 1 && status == kLocked;
}

LockHolder::~LockHolder() {
  if (toChild_ >= 0) close(toChild_);
  if (fromChild_ >= 0) close(fromChild_);
  if (child_ > 0) waitpid(child_, nullptr, 0);
}

bool LockHolder::othersHoldLock() {
  char command = kQuery;
  char answer = 0;
  if (write(toChild_, &command, 1) != 1 || read(fromChild_, &answer, 1) != 1) {
    ADD_FAILURE() << "lock holder did not answer";
    return true;
  }
  return answer != kNoneHeld;
}

Bytes userRecordBytes(std::string_view flags, unsigned seed) {
  Bytes record = patternBytes(257, seed);
  std::copy(flags.begin(), flags.end(), record.begin() + 47);
  return record;
}

Bytes commentRecordBytes(std::int16_t number, unsigned seed) {
  Bytes record = patternBytes(804, seed);
  auto raw = static_cast<std::uint16_t>(number);
  record[0] = static_cast<std::uint8_t>(raw & 0xFFu);
  record[1] = static_cast<std::uint8_t>(raw >> 8);
  return record;
}

}  // namespace kesmaint::reset_testing
