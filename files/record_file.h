// A file of fixed-length records shared with the door on other nodes.
//
// Record n of a file of record length L occupies bytes (n-1)*L to n*L-1. Every read
// and write is one positioned call straight to the file (pread/pwrite: no buffer, no
// cache, no separate seek), so a record read under a lock is what the file holds now.
// A run of consecutive records is read or written in one such call.
//
// Locks are open-file-description locks (F_OFD_SETLK) on exactly the bytes of one
// record or of one run of records. Unlike classic fcntl locks they belong to this
// open file, not to the process: no other close() in this program can drop them, and
// a second open of the same file in this program is refused them like any other
// program. They still conflict with the classic fcntl locks of other processes.
//
// The door holds a record's lock only while it writes the record, so a refused lock
// is tried again for a bounded time (LockWait) before it is reported; a lock is
// never waited for in the kernel, where nothing could end the wait.
//
// On a file system shared across machines whose client cache is not tied to locks,
// writes reach the server before the unlock and a lock drops the locked range's
// cached pages (cache_coherence.h), for a run as for a single record.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "files/cache_coherence.h"
#include "files/file_descriptor.h"

namespace kesmaint {

inline constexpr int kMaxRecordLength = 32767;

// Byte offset of `record`; 63 for a record below 1 or an offset beyond 32 bits.
std::int64_t recordOffset(std::int64_t record, int recordLength);

// How long a lock held by someone else is tried for before it is refused with 70.
// `whileWaiting` runs between tries; whatever it throws ends the wait (and nothing
// is locked then).
struct LockWait {
  std::chrono::milliseconds bound{0};
  std::function<void()> whileWaiting;
};

// Tries `attempt` until it succeeds, again and again for up to `wait.bound`; false
// when it still fails then. The tries start close together and spread out.
bool retryForLockWait(const LockWait& wait, const std::function<bool()>& attempt);

class RecordFile {
 public:
  // Takes over a descriptor opened for reading and writing.
  RecordFile(FileDescriptor descriptor, int recordLength);

  // False once a failed write has closed the file.
  bool isOpen() const { return descriptor_.isOpen(); }
  // The open descriptor, for what is done to the file as a whole (owner, mode).
  int descriptor() const { return descriptor_.get(); }
  int recordLength() const { return recordLength_; }
  // Whole records in the file now; what others append later is not counted.
  std::int64_t recordCount() const;
  // Bytes beyond the end of the file read as zeros.
  void readRecord(std::int64_t record, std::span<std::uint8_t> buffer) const;
  void writeRecord(std::int64_t record, std::span<const std::uint8_t> buffer);
  // Records `first` on, as many as `buffer` holds whole (its size must be a
  // multiple of the record length). Bytes beyond the end of the file read as zeros.
  void readRecords(std::int64_t first, std::span<std::uint8_t> buffer) const;
  // A write that the disk cannot take whole closes the file (releasing its locks)
  // and raises 61, so that nothing goes on writing to a file left short.
  void writeRecords(std::int64_t first, std::span<const std::uint8_t> buffer);
  // As writeRecords for the pieces one after the other (whole records together,
  // at most IOV_MAX pieces), in one call.
  void writeRecordPieces(std::int64_t first, std::span<const std::span<const std::uint8_t>> pieces);
  // One lock on records first to first+count-1. False, with nothing locked, when
  // someone else holds any of their bytes; kInternalError when this file holds any
  // of them.
  bool tryLockRecords(std::int64_t first, std::int64_t count);
  // As tryLockRecords for one record, tried again for up to `wait.bound`; 70 when
  // the record is still held then.
  void lockRecord(std::int64_t record, const LockWait& wait);
  // Releases a lock taken by exactly these records; kInternalError when this file
  // holds no such lock.
  void unlockRecords(std::int64_t first, std::int64_t count);
  // Locks every byte from `firstRecord` on, past the end of the file included, so
  // that nobody can append while this file is being replaced. Held until close.
  // Waited for as lockRecord; 70 when another program still holds any of those
  // bytes, kInternalError when this file holds a record lock among them.
  void lockTail(std::int64_t firstRecord, const LockWait& wait);
  void sync() const;
  // Starts writing the file's changed data to disk and returns at once, so that a
  // later sync has less to wait for.
  void startSync() const;

 private:
  struct Run {
    std::int64_t first;
    std::int64_t count;
    bool operator==(const Run&) const = default;
  };

  // The bytes of `count` records from `first`, checked against the 32-bit limits.
  std::int64_t runOffset(std::int64_t first, std::int64_t count) const;
  // Records in a buffer of `bytes`; error 5 unless a whole number of them.
  std::int64_t recordsIn(std::size_t bytes) const;
  // Error 5 unless `bytes` is one record's length.
  void checkOneRecord(std::size_t bytes) const;
  // The offset of a run about to be locked; kInternalError when this file holds
  // any of it.
  std::int64_t offsetToLock(std::int64_t first, std::int64_t count) const;
  // False when another lock is in the way (EAGAIN or EACCES); raises on any other
  // refusal.
  bool trySetLock(short type, std::int64_t offset, std::int64_t length);
  // 70 when still refused after the wait.
  void waitForLock(std::int64_t offset, std::int64_t length, const LockWait& wait);
  bool holdsAnyOf(std::int64_t first, std::int64_t count) const;
  void close();

  FileDescriptor descriptor_;
  int recordLength_;
  CacheCoherence coherence_;

  // The runs this file holds locked: a few dozen in the update pattern (more only
  // where the door holds records of many runs), so a plain vector, which allocates
  // once rather than per run.
  std::vector<Run> lockedRuns_;
  bool tailLocked_ = false;
};

}  // namespace kesmaint
