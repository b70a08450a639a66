#include "files/journal_file.h"

#include <unistd.h>

#include <cerrno>

#include "common/fatal_error.h"
#include "files/file_errors.h"

namespace kesmaint {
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

void JournalFile::cutTo(std::uint64_t length) {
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
