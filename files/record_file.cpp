#include "files/record_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <thread>
#include <utility>

#include "common/fatal_error.h"
#include "files/file_errors.h"

namespace kesmaint {

namespace {
// The door addresses its files with 32-bit offsets and 32-bit record numbers.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kMaxRecordNumber = std::numeric_limits<std::int32_t>::max();

// Tries of a held lock start close together, since the door writes a record in well
// under a millisecond, and spread out so that a long hold costs few calls.
constexpr std::chrono::microseconds kFirstRetry{200};
constexpr std::chrono::microseconds kLongestRetry{10000};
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

std::int64_t RecordFile::runOffset(std::int64_t first, std::int64_t count) const {
  if (count < 1) raiseError(err::kIllegalFunctionCall);
  // The last record of the run must be addressable as well as the first.
  if (first > kMaxRecordNumber - (count - 1)) raiseError(err::kBadRecordNumber);
  recordOffset(first + count - 1, recordLength_);
  return recordOffset(first, recordLength_);
}

// The caller's buffer is whole records: anything else is a fault of the caller.
std::int64_t RecordFile::recordsIn(std::size_t bytes) const {
  const auto length = static_cast<std::size_t>(recordLength_);
  if (bytes == 0 || bytes % length != 0) raiseError(err::kIllegalFunctionCall);
  return static_cast<std::int64_t>(bytes / length);
}

void RecordFile::checkOneRecord(std::size_t bytes) const {
  if (bytes != static_cast<std::size_t>(recordLength_)) raiseError(err::kIllegalFunctionCall);
}

void RecordFile::readRecord(std::int64_t record, std::span<std::uint8_t> buffer) const {
  checkOneRecord(buffer.size());
  readRecords(record, buffer);
}

void RecordFile::writeRecord(std::int64_t record, std::span<const std::uint8_t> buffer) {
  checkOneRecord(buffer.size());
  writeRecords(record, buffer);
}

void RecordFile::readRecords(std::int64_t first, std::span<std::uint8_t> buffer) const {
  std::int64_t offset = runOffset(first, recordsIn(buffer.size()));
  ssize_t got;
  while ((got = ::pread(descriptor_.get(), buffer.data(), buffer.size(),
                        static_cast<off_t>(offset))) < 0) {
    if (errno != EINTR) raiseFileError(FileOp::kReadRecord, errno);
  }
  // A record wholly or partly beyond the end reads as zeros: the door leaves new
  // records to be made by whoever writes them first.
  std::fill(buffer.begin() + got, buffer.end(), std::uint8_t{0});
}

void RecordFile::writeRecords(std::int64_t first, std::span<const std::uint8_t> buffer) {
  writeRecordPieces(first, std::span(&buffer, 1));
}

void RecordFile::writeRecordPieces(std::int64_t first,
                                   std::span<const std::span<const std::uint8_t>> pieces) {
  if (pieces.size() > static_cast<std::size_t>(IOV_MAX)) raiseError(err::kIllegalFunctionCall);
  std::array<iovec, IOV_MAX> vectors;
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    vectors[i] = {const_cast<std::uint8_t*>(pieces[i].data()), pieces[i].size()};
    total += pieces[i].size();
  }
  std::int64_t offset = runOffset(first, recordsIn(total));
  ssize_t wrote;
  while ((wrote = ::pwritev(descriptor_.get(), vectors.data(), static_cast<int>(pieces.size()),
                            static_cast<off_t>(offset))) < 0) {
    if (errno == EINTR) continue;
    int code = fileErrorCode(FileOp::kWriteRecord, errno);
    if (code == err::kDiskFull) close();
    raiseError(code);
  }
  if (static_cast<std::size_t>(wrote) < total) {
    close();
    raiseError(err::kDiskFull);
  }
  coherence_.noteWrite();
}

bool RecordFile::trySetLock(short type, std::int64_t offset, std::int64_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);  // 0: to the end and beyond
  region.l_pid = 0;  // must be 0 for open-file-description locks
  if (type == F_UNLCK) coherence_.beforeUnlock(descriptor_.get());
  while (::fcntl(descriptor_.get(), F_OFD_SETLK, &region) != 0) {
    // The system answers a conflicting lock with either of these.
    if (errno == EAGAIN || errno == EACCES) return false;
    if (errno != EINTR) raiseFileError(FileOp::kLockRecord, errno);
  }
  if (type == F_WRLCK) coherence_.afterLock(descriptor_.get(), region.l_start, region.l_len);
  return true;
}

bool retryForLockWait(const LockWait& wait, const std::function<bool()>& attempt) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait.bound;
  std::chrono::microseconds retry = kFirstRetry;
  while (!attempt()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    if (wait.whileWaiting) wait.whileWaiting();
    std::this_thread::sleep_for(std::min<Clock::duration>(retry, deadline - now));
    retry = std::min(retry * 2, kLongestRetry);
  }
  return true;
}

void RecordFile::waitForLock(std::int64_t offset, std::int64_t length, const LockWait& wait) {
  if (!retryForLockWait(wait, [&] { return trySetLock(F_WRLCK, offset, length); })) {
    raiseError(err::kPermissionDenied);
  }
}

bool RecordFile::holdsAnyOf(std::int64_t first, std::int64_t count) const {
  return std::ranges::any_of(lockedRuns_, [&](const Run& run) {
    return run.first < first + count && first < run.first + run.count;
  });
}

std::int64_t RecordFile::offsetToLock(std::int64_t first, std::int64_t count) const {
  const std::int64_t offset = runOffset(first, count);
  // Locking bytes that are locked already is refused, also when this file holds
  // them: the system would merge the two silently and one unlock would free both.
  if (holdsAnyOf(first, count) || tailLocked_) raiseError(err::kInternalError);
  return offset;
}

bool RecordFile::tryLockRecords(std::int64_t first, std::int64_t count) {
  if (!trySetLock(F_WRLCK, offsetToLock(first, count), count * recordLength_)) return false;
  lockedRuns_.push_back({first, count});
  return true;
}

void RecordFile::lockRecord(std::int64_t record, const LockWait& wait) {
  waitForLock(offsetToLock(record, 1), recordLength_, wait);
  lockedRuns_.push_back({record, 1});
}

void RecordFile::unlockRecords(std::int64_t first, std::int64_t count) {
  std::int64_t offset = runOffset(first, count);
  // The system accepts an unlock of bytes nobody locked; we refuse it, since it
  // means the update pattern has gone wrong somewhere.
  if (std::ranges::find(lockedRuns_, Run{first, count}) == lockedRuns_.end()) {
    raiseError(err::kInternalError);
  }
  // Refused by the system itself: 70, as any refused lock is.
  if (!trySetLock(F_UNLCK, offset, count * recordLength_)) raiseError(err::kPermissionDenied);
  std::erase(lockedRuns_, Run{first, count});
}

void RecordFile::lockTail(std::int64_t firstRecord, const LockWait& wait) {
  std::int64_t offset = recordOffset(firstRecord, recordLength_);
  // A record lock inside the tail would be merged into it, and its unlock would
  // then open a hole in the tail: refuse the mix.
  if (std::ranges::any_of(lockedRuns_,
                          [&](const Run& run) { return run.first + run.count > firstRecord; })) {
    raiseError(err::kInternalError);
  }
  waitForLock(offset, 0, wait);
  tailLocked_ = true;
}

void RecordFile::sync() const {
  while (::fsync(descriptor_.get()) != 0) {
    if (errno != EINTR) raiseFileError(FileOp::kSync, errno);
  }
}

void RecordFile::startSync() const {
  // Only a hint to the kernel: where the file system cannot take it, the sync that
  // follows does all the work as it would have anyway.
  static_cast<void>(::sync_file_range(descriptor_.get(), 0, 0, SYNC_FILE_RANGE_WRITE));
}

void RecordFile::close() {
  descriptor_.reset();
  lockedRuns_.clear();
  tailLocked_ = false;
}

}  // namespace kesmaint
