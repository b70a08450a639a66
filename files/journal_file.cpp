#include "files/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "common/fatal_error.h"
#include "files/dos_names.h"
#include "files/file_errors.h"
#include "files/name_lookup.h"

namespace kesmaint {
namespace {

constexpr mode_t kNewFileMode = 0666;

FileStamp stampOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size)};
}

// The path of a plain name in its directory: the matching entry, or the 8.3 name a
// new file would get. nullopt when the directory is missing.
std::optional<std::string> pathOf(std::string_view name, bool* exists) {
  DosName dosName = parseDosName(name, Wildcards::kRefused);
  if (dosName.last.upper.empty()) raiseError(err::kBadFileName);
  std::optional<std::string> directory = findDirectory(dosName);
  if (!directory) return std::nullopt;
  std::optional<std::string> entry = findEntry(*directory, dosName.last, EntryKind::kNormalFile);
  *exists = entry.has_value();
  return joinPath(*directory, entry ? *entry : fitElement(dosName.last.upper));
}

FileDescriptor openPath(const std::string& path, int flags) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, kNewFileMode);
    if (fd >= 0) return FileDescriptor(fd);
    if (errno != EINTR) raiseFileError(FileOp::kOpenRecordFile, errno);
  }
}

}  // namespace

std::optional<FileStamp> stampOfFile(std::string_view name) {
  bool exists = false;
  std::optional<std::string> path = pathOf(name, &exists);
  if (!path || !exists) return std::nullopt;
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) return std::nullopt;
  return stampOf(info);
}

FileStamp stampOfCurrentDirectory() {
  struct stat info {};
  if (::stat(".", &info) != 0) raiseFileError(FileOp::kStatFile, errno);
  return stampOf(info);
}

JournalFile JournalFile::create(std::string_view name) {
  bool exists = false;
  std::optional<std::string> path = pathOf(name, &exists);
  if (!path) raiseError(err::kPathNotFound);
  return JournalFile(openPath(*path, O_RDWR | O_CREAT | O_TRUNC | O_APPEND));
}

std::optional<JournalFile> JournalFile::openExisting(std::string_view name) {
  bool exists = false;
  std::optional<std::string> path = pathOf(name, &exists);
  if (!path || !exists) return std::nullopt;
  return JournalFile(openPath(*path, O_RDWR | O_APPEND));
}

std::vector<std::uint8_t> JournalFile::readAll() const {
  std::vector<std::uint8_t> bytes;
  std::uint8_t block[65536];
  off_t offset = 0;
  for (;;) {
    ssize_t got = ::pread(descriptor_.get(), block, sizeof block, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      raiseFileError(FileOp::kReadRecord, errno);
    }
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), block, block + got);
    offset += got;
  }
}

void JournalFile::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(descriptor_.get(), bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      raiseFileError(FileOp::kWriteRecord, errno);
    }
    if (wrote == 0) raiseError(err::kDiskFull);
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
}

void JournalFile::sync() const {
  while (::fsync(descriptor_.get()) != 0) {
    if (errno != EINTR) raiseFileError(FileOp::kSync, errno);
  }
}

}  // namespace kesmaint
