// What tests of every subsystem share: the check of a raised error, a scratch
// directory, whole files read and written, a child process to run code in, locks
// held and looked for from another process as the door on another node would, and
// patterned bytes that show a byte zeroed or blanked by mistake. Built into the test
// binary only.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kesmaint {

// Success when `action` raises FatalError with numbered error `code`.
::testing::AssertionResult raisesError(int code, const std::function<void()>& action);

// The bytes of a file, as the tests that compare records hold them; others hold
// them as a std::string.
using Bytes = std::vector<std::uint8_t>;

// The whole file at `path`, or nullopt when it cannot be opened. ByteString is
// std::string or Bytes.
template <typename ByteString = std::string>
std::optional<ByteString> readFileIfPresent(const std::filesystem::path& path);
// The whole file, empty when there is none.
template <typename ByteString = std::string>
ByteString readFile(const std::filesystem::path& path) {
  return readFileIfPresent<ByteString>(path).value_or(ByteString());
}
// Makes `path` hold exactly `bytes`; throws when it cannot.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// "" when the two files are equal (nullopt standing for a file that is missing),
// else their lengths and where they first differ: a whole record dump in a failure
// message says nothing useful.
std::string differenceOf(const std::optional<std::string>& actual,
                         const std::optional<std::string>& expected);
std::string differenceOf(const std::optional<Bytes>& actual, const std::optional<Bytes>& expected);
// Success when the two are equal byte for byte; otherwise says how they differ.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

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

// Runs `body` in a forked child and returns its exit status (0 to 255), or -1 when
// it did not exit normally. The child leaves by _exit, running no test machinery.
int runInChild(const std::function<int()>& body);

// As runInChild, but a child of root first becomes an ordinary user (nobody), so
// that access is denied by permissions as it would be for the operator.
int runWithoutPrivileges(const std::function<int()>& body);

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

// The first lock in the way of a write lock on bytes [start, start + length) of a
// file (length 0: to its end and beyond), as F_GETLK tells another process: its
// type (F_UNLCK when nothing is in the way, -1 when the question could not be
// asked) and the bytes it covers.
struct LockInTheWay {
  short type = -1;
  off_t start = 0;
  off_t length = 0;
};
// Asked from a child process, so that the locks of this process count too, classic
// and open-file-description ones alike.
LockInTheWay lockInTheWay(const std::filesystem::path& path, off_t start, off_t length);
// True when any process holds any lock anywhere on `path`.
bool fileIsLocked(const std::filesystem::path& path);

// `size` bytes from `seed`, each 21h to FEh: never 00h nor 20h, so that a byte
// zeroed or blanked by mistake shows, and different for different seeds. ByteString
// is std::string or Bytes.
template <typename ByteString = std::string>
ByteString patternBytes(std::size_t size, unsigned seed) {
  ByteString bytes(size, 0);
  std::uint32_t state = seed * 7919u + 1u;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<typename ByteString::value_type>(0x21u + (state >> 16) % 0xDEu);
  }
  return bytes;
}

}  // namespace kesmaint
