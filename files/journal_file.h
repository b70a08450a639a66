// A file that this program alone writes, only ever by appending, and reads back
// whole: the undo journal. It is no record file of the door's, so it is opened
// apart from the file table and outlives the table's closeAll.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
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

// The normal file that the DOS name `name` finds; nullopt when there is none.
std::optional<FileStamp> stampOfFile(std::string_view name);
// The current directory: the door's directory.
FileStamp stampOfCurrentDirectory();

class JournalFile {
 public:
  // Creates the file, or empties the one there: whatever it held is given up.
  static JournalFile create(std::string_view name);
  // Opens the file there for reading and appending; nullopt when there is none.
  static std::optional<JournalFile> openExisting(std::string_view name);

  // Every byte of the file.
  std::vector<std::uint8_t> readAll() const;
  // Writes at the end. A write the disk cannot take whole raises 61; what was
  // written of it stays, as a torn end that the reader knows to leave.
  void append(std::span<const std::uint8_t> bytes);
  // Forces what was appended to disk.
  void sync() const;

 private:
  explicit JournalFile(FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  FileDescriptor descriptor_;
};

}  // namespace kesmaint
