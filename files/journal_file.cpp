/*
 * Wraps the undo journal's descriptor in POSIX calls that retry when a signal interrupts them and
 * raise the program's file errors on any other failure. Reads loop until the span is full or the
 * file ends, appends loop until every byte is written, and truncation and both syncs repeat only
 * on EINTR.
 */
#include "files/journal_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fatal_error.h"
#include "files/file_errors.h"
#include "files/file_table_impl.h"

namespace kesmaint {
FileStamp stampOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size), static_cast<std::uint32_t>(info.st_uid)};
}

// Owner 0 is root; the effective user, not the real one, counts as this program's.
bool trustedOwner(const FileStamp& file, const FileStamp& doorUserFile) {
  constexpr std::uint32_t kRoot = 0;
  return file.owner == ::geteuid() || file.owner == kRoot || file.owner == doorUserFile.owner;
}

FileStamp JournalFile::stamp() const {
  struct stat info {};
  if (::fstat(descriptor_.get(), &info) != 0) raiseFileError(FileOp::kStatFile, errno);
  return stampOf(info);
}

std::size_t JournalFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t count = ::pread(descriptor_.get(), into.data() + got, into.size() - got,
                                  static_cast<off_t>(offset + got));
    if (count < 0) {
      if (errno == EINTR) continue;
      raiseFileError(FileOp::kReadRecord, errno);
    }
    // Zero bytes means end of file, so a short count reaches the caller.
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  return got;
}

void JournalFile::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(descriptor_.get(), bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      raiseFileError(FileOp::kWriteRecord, errno);
    }
    // A write that takes nothing would loop forever, so it counts as a full disk; earlier pieces
    // stay written.
    if (wrote == 0) raiseError(err::kDiskFull);
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
}

void JournalFile::cutTo(std::uint64_t length) {
  // A truncation interrupted by a signal is retried whole; other failures count as write errors.
  while (::ftruncate(descriptor_.get(), static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) raiseFileError(FileOp::kWriteRecord, errno);
  }
}

void JournalFile::sync() const {
  while (::fsync(descriptor_.get()) != 0) {
    if (errno != EINTR) raiseFileError(FileOp::kSync, errno);
  }
}

void JournalFile::syncData() const {
  while (::fdatasync(descriptor_.get()) != 0) {
    if (errno != EINTR) raiseFileError(FileOp::kSync, errno);
  }
}

}  // namespace kesmaint
