// A file of fixed-length records shared with the door on other nodes.
//
// Record n of a file of record length L occupies bytes (n-1)*L to n*L-1. Every read
// and write is one positioned call straight to the file (pread/pwrite: no buffer, no
// cache, no separate seek), so a record read under a lock is what the file holds now.
//
// Locks are open-file-description locks (F_OFD_SETLK) on exactly one record's bytes.
// Unlike classic fcntl locks they belong to this open file, not to the process: no
// other close() in this program can drop them, and a second open of the same file
// in this program is refused them like any other program. They still conflict with
// the classic fcntl locks of other processes. A lock is never waited for.
//
// On a file system shared across machines whose client cache is not tied to locks,
// writes reach the server before the unlock and a lock drops the locked range's
// cached pages (cache_coherence.h).
#pragma once

#include <cstdint>
#include <vector>
#include <span>

#include "files/cache_coherence.h"
#include "files/file_descriptor.h"

namespace kesmaint {

inline constexpr int kMaxRecordLength = 32767;

// Byte offset of `record`; 63 for a record below 1 or an offset beyond 32 bits.
std::int64_t recordOffset(std::int64_t record, int recordLength);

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
  // A write that the disk cannot take whole closes the file (releasing its locks)
  // and raises 61, so that nothing goes on writing to a file left short.
  void writeRecord(std::int64_t record, std::span<const std::uint8_t> buffer);
  // 70 when the bytes are locked already, by another program or by this file.
  void lockRecord(std::int64_t record);
  // 70 when this file holds no lock on the record.
  void unlockRecord(std::int64_t record);
  // Locks every byte from `firstRecord` on, past the end of the file included, so
  // that nobody can append while this file is being replaced. Held until close.
  // 70 when any of those bytes is locked already.
  void lockTail(std::int64_t firstRecord);
  void sync() const;

 private:
  void checkBuffer(std::size_t size) const;
  void setLock(short type, std::int64_t offset, std::int64_t length);
  void close();

  FileDescriptor descriptor_;
  int recordLength_;
  CacheCoherence coherence_;
  bool holdsLock(std::int64_t record) const;

  // The records this file holds locked: one at a time in the update pattern, so a
  // plain vector, which allocates once rather than per record.
  std::vector<std::int64_t> lockedRecords_;
  bool tailLocked_ = false;
};

}  // namespace kesmaint
