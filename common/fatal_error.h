// The one error condition of the program, and the two ways of ending it on purpose.
//
// Every service either completes or throws FatalError carrying an error key
// (kind * 256 + number; numbered errors are 1000h + code). Only shell/ catches it:
// it writes the report, closes every file, restores the terminal and exits 255.
// ProgramBreak (Ctrl+C during line entry) and ProgramEnd (endProgram) unwind the
// same way so that every destructor on the stack runs on every way out.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>

namespace kesmaint {

// Numbered errors (kind 10h) that the program raises.
namespace err {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kFeatureUnavailable = 73;
inline constexpr int kRenameAcrossDisks = 74;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
// A file replaced or removed on another machine of a shared file system while its
// name or descriptor still led to it here (ESTALE).
inline constexpr int kStaleFileHandle = 77;
// The program's own record locks out of step with what it asks of them: a lock on
// bytes this program holds already, an unlock of bytes it does not hold, a record
// lock inside a tail lock. A fault of this program, never a lock held by someone
// else, so it must not read as 70, which sends the operator to try again later.
inline constexpr int kInternalError = 78;
}  // namespace err

// Key of numbered error `code`.
constexpr std::uint16_t numberedErrorKey(int code) {
  return static_cast<std::uint16_t>(0x1000 + code);
}

class FatalError : public std::exception {
 public:
  FatalError(std::uint16_t key, std::uint32_t address) : key_(key), address_(address) {}

  std::uint16_t key() const { return key_; }
  // Identifies the raising step: high 16 bits print as the segment, low as the offset.
  std::uint32_t address() const { return address_; }
  const char* what() const noexcept override;

 private:
  std::uint16_t key_;
  std::uint32_t address_;
};

// A stable code address for a place in the source: the same step gives the same
// value in every build of the same source, whatever directory it was built in.
std::uint32_t codeAddress(const std::source_location& where);

[[noreturn]] void raiseKey(std::uint16_t key,
                           std::source_location where = std::source_location::current());

// Raises numbered error `code` (key 1000h + code).
[[noreturn]] void raiseError(int code,
                             std::source_location where = std::source_location::current());

// Ctrl+C (or SIGINT) during keyboard line entry: the program ends with "*Break*", exit 0.
struct ProgramBreak {};

// SIGTERM or SIGHUP from outside: close files, restore the terminal, exit 128 + signal,
// with no prompt (there may be nobody, or no terminal, left to answer it).
struct ProgramTerminated {
  int signal;
};

// endProgram, and the end of redirected input at a wait for a key outside line
// entry: close files, restore, exit 0.
struct ProgramEnd {};

}  // namespace kesmaint
