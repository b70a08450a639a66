// Test support for reset/: a scratch door directory, whole-file byte helpers
// and a second process that holds a record lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/scripted_backend_testutil.h"

namespace kesmaint::reset_testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory that the process
// works in while the object lives; removed with its contents afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

 private:
  std::string previous_;
  std::string path_;
};

// Bytes that differ from their neighbours and are never 00h or 20h, so that a
// byte zeroed or blanked by mistake shows.
Bytes patternBytes(std::size_t size, unsigned seed);

// A user record of door bytes from `seed` with `flags` as its ten marks.
Bytes userRecordBytes(std::string_view flags, unsigned seed);

void writeFile(const std::string& name, const Bytes& bytes);
// The bytes of the file in the current directory whose name matches `name`
// without regard to letter case; the test fails (and gives nothing) if there is
// no such file.
Bytes readFile(const std::string& name);
// The exact on-disk name matching `name` without regard to case, or "".
std::string diskName(const std::string& name);
// Every name in the current directory, sorted.
std::vector<std::string> directoryNames();

// Concatenates records into one file image.
Bytes joinRecords(const std::vector<Bytes>& records);

// A scripted backend that also keeps every frame shown while the program waited
// (a pause or a key), to look at the screen as the operator saw it then.
class FrameRecorder : public ScriptedBackend {
 public:
  using ScriptedBackend::ScriptedBackend;
  void present(const Screen& screen, CursorShape cursor, bool waiting) override;
  const std::vector<Screen>& waits() const { return waits_; }

 private:
  std::vector<Screen> waits_;
};

// Expects `text` at (row, column) onwards, every cell in the colour fg on bg.
void expectCells(const Screen& screen, int row, int column, std::string_view text, int fg, int bg);

// A child process holding a classic fcntl write lock on bytes
// [offset, offset + length) of `path`, the way the door on another node would.
class LockHolder {
 public:
  LockHolder(const std::string& path, off_t offset, off_t length);
  ~LockHolder();  // the child lets go and ends
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // True when the child got its lock.
  bool holding() const { return holding_; }
  // Asks the child whether another process holds any lock anywhere on the file.
  bool othersHoldLock();

 private:
  pid_t child_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  bool holding_ = false;
};

}  // namespace kesmaint::reset_testing
