// What tests of every subsystem share: a scratch directory, a second process that
// holds a record lock as the door on another node would, and patterned bytes that
// show a byte zeroed or blanked by mistake. Built into the test binary only.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesmaint {

// Success when `action` raises FatalError with numbered error `code`.
::testing::AssertionResult raisesError(int code, const std::function<void()>& action);

// A fresh directory under the system's temporary directory, removed with everything
// in it when the object goes. With kEnter it is also the current directory while it
// lives, for code that works by relative names as the program does in the door
// directory; the directory it came from is current again afterwards.
class ScratchDir {
 public:
  enum Mode { kStayOutside, kEnter };

  explicit ScratchDir(Mode mode = kStayOutside);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Whole files by their names in the directory.
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Every name in the directory, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
  std::optional<std::filesystem::path> previous_;
};

// A child process holding a classic fcntl write lock on bytes [offset, offset +
// length) of `path`, as the door on another node holds the record it is updating;
// the child lets go and ends when the object goes. Its pipes close on exec, so that
// no program the test starts meanwhile (a tmux server above all) keeps the child
// alive.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& path, off_t offset, off_t length);
  ~LockHolder();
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

// `size` bytes from `seed`, each 21h to FEh: never 00h nor 20h, so that a byte
// zeroed or blanked by mistake shows, and different for different seeds. Bytes is
// std::string or a vector of bytes.
template <typename Bytes = std::string>
Bytes patternBytes(std::size_t size, unsigned seed) {
  Bytes bytes(size, 0);
  std::uint32_t state = seed * 7919u + 1u;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<typename Bytes::value_type>(0x21u + (state >> 16) % 0xDEu);
  }
  return bytes;
}

}  // namespace kesmaint
