// A file that this program alone writes, only ever by appending, and reads back
// whole: the undo journal. It is no record file of the door's: the file table opens
// it (see FileTable::createJournal) but does not keep it, so it outlives closeAll.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "files/file_descriptor.h"

namespace kesmaint {

// Which file a name leads to now, and how long it is.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  bool sameFile(const FileStamp& other) const {
    return device == other.device && inode == other.inode;
  }
};

class JournalFile {
 public:
  // Takes over a descriptor opened for reading and appending (see FileTable).
  explicit JournalFile(FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

  // Every byte of the file.
  std::vector<std::uint8_t> readAll() const;
  // Writes at the end. A write the disk cannot take whole raises 61; what was
  // written of it stays, as a torn end that the reader knows to leave.
  void append(std::span<const std::uint8_t> bytes);
  // Forces what was appended to disk.
  void sync() const;
  // As sync, but of the file's own details only what reading it back needs (its
  // length, not its times): less to wait for where the file system tells them apart.
  void syncData() const;
  // Drops every byte from `length` on.
  void cutTo(std::uint64_t length);

 private:
  FileDescriptor descriptor_;
};

}  // namespace kesmaint
