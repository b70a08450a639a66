#include "common/error_text.h"

#include <array>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

struct Entry {
  std::uint16_t key;
  std::string_view text;
};

// Searched from the start for an exact match of the key.
constexpr std::array kEntries = {
    // Numbered errors (kind 10h).
    Entry{numberedErrorKey(err::kIllegalFunctionCall), "Illegal function call"},
    Entry{numberedErrorKey(err::kOverflow), "Overflow"},
    Entry{numberedErrorKey(err::kOutOfMemory), "Out of memory"},
    Entry{numberedErrorKey(err::kTypeMismatch), "Type mismatch"},
    Entry{numberedErrorKey(err::kOutOfStringSpace), "Out of string space"},
    Entry{numberedErrorKey(err::kDeviceTimeout), "Device timeout"},
    Entry{numberedErrorKey(err::kDeviceFault), "Device fault"},
    Entry{numberedErrorKey(err::kOutOfPaper), "Out of paper"},
    Entry{numberedErrorKey(err::kBadFileNameOrNumber), "Bad file name or number"},
    Entry{numberedErrorKey(err::kFileNotFound), "File not found"},
    Entry{numberedErrorKey(err::kBadFileMode), "Bad file mode"},
    Entry{numberedErrorKey(err::kFileAlreadyOpen), "File already open"},
    Entry{numberedErrorKey(err::kDeviceIoError), "Device I/O error"},
    Entry{numberedErrorKey(err::kFileAlreadyExists), "File already exists"},
    Entry{numberedErrorKey(err::kDiskFull), "Disk full"},
    Entry{numberedErrorKey(err::kInputPastEndOfFile), "Input past end of file"},
    Entry{numberedErrorKey(err::kBadRecordNumber), "Bad record number"},
    Entry{numberedErrorKey(err::kBadFileName), "Bad file name"},
    Entry{numberedErrorKey(err::kTooManyFiles), "Too many files"},
    Entry{numberedErrorKey(err::kDeviceUnavailable), "Device unavailable"},
    Entry{numberedErrorKey(err::kPermissionDenied), "Permission denied"},
    Entry{numberedErrorKey(err::kDiskNotReady), "Disk not ready"},
    Entry{numberedErrorKey(err::kDiskMediaError), "Disk-media error"},
    Entry{numberedErrorKey(err::kFeatureUnavailable), "Feature unavailable"},
    Entry{numberedErrorKey(err::kRenameAcrossDisks), "Rename across disks"},
    Entry{numberedErrorKey(err::kPathFileAccessError), "Path/File access error"},
    Entry{numberedErrorKey(err::kPathNotFound), "Path not found"},
    Entry{numberedErrorKey(err::kStaleFileHandle), "Stale file handle"},
    Entry{numberedErrorKey(err::kInternalError), "Internal error"},
    Entry{kUnprintableErrorKey, "Unprintable error"},
    // Pieces of the report itself (kind 80h).
    Entry{kHitAnyKeyKey, "Hit any key to return to system"},
    Entry{kInKey, " in "},
    Entry{kModuleKey, "module "},
    Entry{kAtAddressKey, " at address "},
    Entry{kBreakKey, "*Break*"},
    // Internal failures of the text store and the stack (kind 90h).
    Entry{0x9000, "String space corrupt"},
    Entry{0x9007, "Out of stack space"},
    // Memory manager (kind 98h).
    Entry{0x9801, "Error during run-time initialization"},
    Entry{0x9802, "Out of memory"},
    Entry{0x9803, "DOS memory-arena error"},
    Entry{0x9804, "Far heap corrupt"},
    // Start-up failures (kind 9Ah). Kept for completeness of the table: nothing on
    // this platform raises them, since there is no operating-system version to test.
    Entry{0x9A04, "R6004\r\n- DOS 2.10 or later required"},
    Entry{0x9AFF, "run-time error "},
};

}  // namespace

std::string_view errorText(std::uint16_t key) {
  for (const Entry& entry : kEntries) {
    if (entry.key == key) return entry.text;
  }
  return errorText(kUnprintableErrorKey);
}

}  // namespace kesmaint
