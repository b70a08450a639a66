// A file that this program alone writes, only ever by appending, and reads back
// a piece at a time: the undo journal. It is no record file of the door's: the file table opens
// it (see FileTable::createJournal) but does not keep it, so it outlives closeAll.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "files/file_descriptor.h"

namespace kesmaint {

// Which file a name leads to now, how long it is and whose it is.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint32_t owner = 0;
  bool sameFile(const FileStamp& other) const {
    return device == other.device && inode == other.inode;
  }
};

// Whether a file of ours that this program reads back and acts on may be trusted,
// by its owner: this program's user, root, or the owner of the door's user file,
// who can change the door's records anyway. Anyone else able to write to the
// directory could otherwise plant one.
bool trustedOwner(const FileStamp& file, const FileStamp& doorUserFile);

class JournalFile {
 public:
  // Takes over a descriptor opened for reading and appending (see FileTable).
  explicit JournalFile(FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

  // Which file is open, from the descriptor.
  FileStamp stamp() const;
  // Up to `into.size()` bytes from `offset`; fewer only at the end of the file.
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) const;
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
