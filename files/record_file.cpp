#include "files/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "common/fatal_error.h"
#include "files/file_errors.h"

namespace kesmaint {

namespace {
// The door addresses its files with 32-bit offsets and 32-bit record numbers.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kMaxRecordNumber = std::numeric_limits<std::int32_t>::max();
}  // namespace

std::int64_t recordOffset(std::int64_t record, int recordLength) {
  if (record < 1 || record > kMaxRecordNumber) raiseError(err::kBadRecordNumber);
  std::int64_t offset = (record - 1) * recordLength;
  if (offset > kMaxOffset) raiseError(err::kBadRecordNumber);
  return offset;
}

RecordFile::RecordFile(FileDescriptor descriptor, int recordLength)
    : descriptor_(std::move(descriptor)),
      recordLength_(recordLength),
      coherence_(CacheCoherence::forDescriptor(descriptor_.get())) {}

std::int64_t RecordFile::recordCount() const {
  coherence_.refreshSize(descriptor_.get());
  struct stat info {};
  if (::fstat(descriptor_.get(), &info) != 0) raiseFileError(FileOp::kStatFile, errno);
  return static_cast<std::int64_t>(info.st_size) / recordLength_;
}

// The caller's buffer is the record: anything but L bytes is a fault of the caller.
void RecordFile::checkBuffer(std::size_t size) const {
  if (size != static_cast<std::size_t>(recordLength_)) raiseError(err::kIllegalFunctionCall);
}

void RecordFile::readRecord(std::int64_t record, std::span<std::uint8_t> buffer) const {
  std::int64_t offset = recordOffset(record, recordLength_);
  checkBuffer(buffer.size());
  ssize_t got;
  while ((got = ::pread(descriptor_.get(), buffer.data(), buffer.size(),
                        static_cast<off_t>(offset))) < 0) {
    if (errno != EINTR) raiseFileError(FileOp::kReadRecord, errno);
  }
  // A record wholly or partly beyond the end reads as zeros: the door leaves new
  // records to be made by whoever writes them first.
  std::fill(buffer.begin() + got, buffer.end(), std::uint8_t{0});
}

void RecordFile::writeRecord(std::int64_t record, std::span<const std::uint8_t> buffer) {
  std::int64_t offset = recordOffset(record, recordLength_);
  checkBuffer(buffer.size());
  ssize_t wrote;
  while ((wrote = ::pwrite(descriptor_.get(), buffer.data(), buffer.size(),
                           static_cast<off_t>(offset))) < 0) {
    if (errno == EINTR) continue;
    int code = fileErrorCode(FileOp::kWriteRecord, errno);
    if (code == err::kDiskFull) close();
    raiseError(code);
  }
  if (static_cast<std::size_t>(wrote) < buffer.size()) {
    close();
    raiseError(err::kDiskFull);
  }
  coherence_.noteWrite();
}

void RecordFile::setLock(short type, std::int64_t offset, std::int64_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);  // 0: to the end and beyond
  region.l_pid = 0;  // must be 0 for open-file-description locks
  if (type == F_UNLCK) coherence_.beforeUnlock(descriptor_.get());
  while (::fcntl(descriptor_.get(), F_OFD_SETLK, &region) != 0) {
    if (errno != EINTR) raiseFileError(FileOp::kLockRecord, errno);
  }
  if (type == F_WRLCK) coherence_.afterLock(descriptor_.get(), region.l_start, region.l_len);
}

void RecordFile::lockRecord(std::int64_t record) {
  std::int64_t offset = recordOffset(record, recordLength_);
  // Locking bytes that are locked already is refused, also when this file holds
  // them: the system would merge the two silently and one unlock would free both.
  if (holdsLock(record) || tailLocked_) raiseError(err::kPermissionDenied);
  setLock(F_WRLCK, offset, recordLength_);
  lockedRecords_.push_back(record);
}

void RecordFile::unlockRecord(std::int64_t record) {
  std::int64_t offset = recordOffset(record, recordLength_);
  // The system accepts an unlock of bytes nobody locked; we refuse it, since it
  // means the update pattern has gone wrong somewhere.
  if (!holdsLock(record)) raiseError(err::kPermissionDenied);
  setLock(F_UNLCK, offset, recordLength_);
  std::erase(lockedRecords_, record);
}

bool RecordFile::holdsLock(std::int64_t record) const {
  return std::ranges::find(lockedRecords_, record) != lockedRecords_.end();
}

void RecordFile::lockTail(std::int64_t firstRecord) {
  std::int64_t offset = recordOffset(firstRecord, recordLength_);
  // A record lock inside the tail would be merged into it, and its unlock would
  // then open a hole in the tail: refuse the mix.
  if (std::ranges::any_of(lockedRecords_, [&](std::int64_t r) { return r >= firstRecord; })) {
    raiseError(err::kPermissionDenied);
  }
  setLock(F_WRLCK, offset, 0);
  tailLocked_ = true;
}

void RecordFile::sync() const {
  while (::fsync(descriptor_.get()) != 0) {
    if (errno != EINTR) raiseFileError(FileOp::kSync, errno);
  }
}

void RecordFile::close() {
  descriptor_.reset();
  lockedRecords_.clear();
  tailLocked_ = false;
}

}  // namespace kesmaint
