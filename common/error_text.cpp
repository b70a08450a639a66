#include "common/error_text.h"

#include <array>

namespace kesmaint {
namespace {

struct Entry {
  std::uint16_t key;
  std::string_view text;
};

// Searched from the start for an exact match of the key.
constexpr std::array kEntries = {
    // Numbered errors (kind 10h).
    Entry{0x1005, "Illegal function call"},
    Entry{0x1006, "Overflow"},
    Entry{0x1007, "Out of memory"},
    Entry{0x100D, "Type mismatch"},
    Entry{0x100E, "Out of string space"},
    Entry{0x1018, "Device timeout"},
    Entry{0x1019, "Device fault"},
    Entry{0x101B, "Out of paper"},
    Entry{0x1034, "Bad file name or number"},
    Entry{0x1035, "File not found"},
    Entry{0x1036, "Bad file mode"},
    Entry{0x1037, "File already open"},
    Entry{0x1039, "Device I/O error"},
    Entry{0x103A, "File already exists"},
    Entry{0x103D, "Disk full"},
    Entry{0x103E, "Input past end of file"},
    Entry{0x103F, "Bad record number"},
    Entry{0x1040, "Bad file name"},
    Entry{0x1043, "Too many files"},
    Entry{0x1044, "Device unavailable"},
    Entry{0x1046, "Permission denied"},
    Entry{0x1047, "Disk not ready"},
    Entry{0x1048, "Disk-media error"},
    Entry{0x1049, "Feature unavailable"},
    Entry{0x104A, "Rename across disks"},
    Entry{0x104B, "Path/File access error"},
    Entry{0x104C, "Path not found"},
    Entry{0x104D, "Stale file handle"},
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
