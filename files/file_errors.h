// The one place where a refusal by the operating system becomes this program's
// error code. The same errno means different things to different operations (a
// missing entry is "File not found" at open but "Path not found" when creating), so
// the answer depends on what was being attempted.
#pragma once

#include <source_location>

namespace kesmaint {

enum class FileOp {
  kOpenForInput,    // open of a text file, read only
  kOpenRecordFile,  // open of a record file, read/write, creating it when missing
  kReadBlock,       // read of one block of a text file
  kStatFile,        // fstat of an open file (record count, identity)
  kReadRecord,
  kWriteRecord,
  kLockRecord,  // lock or unlock of one record's bytes
  kSync,        // fsync of a file or of a directory
  kDelete,
  kReplace,  // one file put in the place of another
};

// The error code for `errnoValue` met during `op`.
int fileErrorCode(FileOp op, int errnoValue);

// Raises the error code for `errnoValue` met during `op`.
[[noreturn]] void raiseFileError(FileOp op, int errnoValue,
                                 std::source_location where = std::source_location::current());

}  // namespace kesmaint
