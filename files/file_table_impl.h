// The inside of FileTable, shared by the .cpp files that implement it.
//
// The table has a slot per file number 1 to 255; a slot holds nothing, a text file
// or a record file. Each open file also keeps the device and inode it was opened
// on, so that "is this file open here" is answered by identity, not by spelling.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "files/file_table.h"
#include "files/record_file.h"
#include "files/text_file.h"

namespace kesmaint {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileTable::Impl {
  struct Slot {
    std::variant<std::monostate, TextFile, RecordFile> file;
    FileIdentity identity;
  };

  // 52 outside 1 to 255.
  static void checkNumber(int number);
  // 52 unless `number` names an open file.
  Slot& openSlot(int number);
  // 52 for a free number, 54 for a record file.
  TextFile& textFile(int number);
  // 52 for a free number, 54 for a text file.
  RecordFile& recordFile(int number);
  bool isFree(int number) const;
  // Whether a file of this program is open on `identity`; text files only count
  // when `includeTextFiles`.
  bool holdsOpen(const FileIdentity& identity, bool includeTextFiles) const;
  // Whether this program holds the file at `path` open (no file there: false).
  bool holdsOpenPath(const std::string& path) const;

  std::array<Slot, kMaxFileNumber + 1> slots;  // slot 0 is never used
  LockWait lockWait;
};

// Identity of the file at `path`; nullopt when there is none.
std::optional<FileIdentity> identityOfPath(const std::string& path);

}  // namespace kesmaint
