// The inside of FileTable, shared by the .cpp files that implement it.
//
// The table has a slot per file number 1 to 255; a slot holds nothing, a text file
// or a record file. Each open file also keeps the device and inode it was opened
// on, so that "is this file open here" is answered by identity, not by spelling,
// and a record file keeps the directory and the entry it was opened under, so that
// it can be put in place of another or replaced without looking its name up again.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "files/file_descriptor.h"
#include "files/file_errors.h"
#include "files/file_table.h"
#include "files/name_lookup.h"
#include "files/record_file.h"
#include "files/text_file.h"

namespace kesmaint {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

FileStamp stampOf(const struct stat& info);

// Opens `entry` of `directory` as asked (new files rw for everybody, less the
// umask): the open descriptor, or -1 with errno telling why not.
int tryOpenEntry(int directory, const std::string& entry, int flags);

// Identity of the entry `name` in `directory` (a symbolic link followed unless
// `flags` holds AT_SYMLINK_NOFOLLOW); nullopt when there is none.
std::optional<FileIdentity> identityOfEntry(int directory, const std::string& name, int flags = 0);

// As tryOpenEntry; a refusal raises the error of `op`.
FileDescriptor openEntry(int directory, const std::string& entry, int flags, FileOp op);

// Gives `file` the owner and group of `like` where this program may, then its
// permissions; best effort, since a file that keeps its own is no reason to stop.
void giveOwnerAndMode(int file, const struct stat& like);

// Removes the entry (a symbolic link itself, never what it leads to); one gone in the
// meantime is no error.
void removeEntry(int directory, const std::string& entry);

struct FileTable::Impl {
  struct Slot {
    std::variant<std::monostate, TextFile, RecordFile> file;
    FileIdentity identity;
    std::optional<Directory> directory;  // record files only
    std::string entry;                   // record files only: the name on disk
  };

  // 52 outside 1 to 255.
  static void checkNumber(int number);
  // The checks of opening a record file, in their order (52, 64, 55, 5); the name
  // parsed.
  DosName checkRecordOpen(std::string_view name, int number, int recordLength) const;
  // 52 unless `number` names an open file.
  Slot& openSlot(int number);
  // 52 for a free number, 54 for a text file.
  Slot& recordSlot(int number);
  // 52 for a free number, 54 for a record file.
  TextFile& textFile(int number);
  // 52 for a free number, 54 for a text file.
  RecordFile& recordFile(int number);
  bool isFree(int number) const;
  // Closes whatever is open on `number`.
  void closeSlot(int number);
  // Puts a record file opened on `entry` of `directory` on the free `number`.
  void placeRecordFile(int number, int recordLength, Directory directory, std::string entry,
                       FileDescriptor descriptor);
  // Whether a file of this program is open on `identity`; text files only count
  // when `includeTextFiles`.
  bool holdsOpen(const FileIdentity& identity, bool includeTextFiles) const;
  // Whether this program holds the file `name` in `directory` open (none: false).
  bool holdsOpenEntry(int directory, const std::string& name) const;
  // The door directory's descriptor; when the working directory could not be
  // opened as the table was made, the error that refused it (76 when it had been
  // removed).
  int door() const;

  FileDescriptor doorDirectory;
  int doorErrno = 0;
  std::array<Slot, kMaxFileNumber + 1> slots;  // slot 0 is never used
  LockWait lockWait;
};

}  // namespace kesmaint
