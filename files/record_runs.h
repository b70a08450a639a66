// A pass over consecutive records of a file the door shares, a run at a time.
//
// Each run of records is locked as one (exactly its bytes), read in one call,
// visited record by record, written back in one call when the pass changes records,
// and unlocked. A door node wanting one of those records waits for the whole run,
// so a run is kept short (see kRunBytes). When the run's lock is refused because the
// door holds some of its records, that run is done record by record instead, each
// record locked on its own: the records before a held one are done, and if the wait
// for it runs out the pass stops with 70 there, the records after it untouched, just
// as a pass of single records would.
//
// A pass that writes back gathers runs into a batch (see kBatchBytes): it locks,
// reads and visits run after run, keeping each locked, then tells `beforeWriteBack`
// once, then writes back and unlocks each run of the batch in turn. What has to
// reach the disk before the records change (the undo journal) is then waited for
// once a batch instead of once a run. A record whose lock is refused is only waited
// for once the batch before it is written back and unlocked, so that a door node is
// never kept waiting on the batch while the pass itself waits. A pass that only
// reads has nothing to wait for before a write and goes a run at a time.
//
// An error stops the pass where it is: the runs of the batch not yet written stay
// as they were, still locked, and the error's end of the program closes the file,
// which releases them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "files/file_table.h"

namespace kesmaint {

// The longest run, in bytes. It sets how many calls a pass makes and, in a pass that
// only reads, bounds how long a door node may wait on one of our locks (a read of
// this many bytes).
inline constexpr int kRunBytes = 64 * 1024;
// The most bytes of runs a pass that writes back holds locked and in memory at once.
// Each batch costs one wait for the disk before its write-back (0.2 ms to a few ms on
// a local disk, against about 1 ms to pass over 2 MiB of records there), so a batch
// is as large as the pass's memory allows: its buffer is most of it. A door node
// wanting a record of the batch waits for the batch's reads, that wait and the writes
// before its record's.
inline constexpr int kBatchBytes = 2 * 1024 * 1024;

struct RecordPass {
  int file;
  int recordLength;
  std::int64_t first;
  std::int64_t last;  // a pass with last < first visits nothing
  // Whether visited records are written back (a pass that only reads does not).
  bool writeBack;
  // Whether the pass takes the locks; false when the caller holds every byte already.
  bool takeLocks;
};

struct PassProgress {
  // Before a lock is asked for: the last record it covers.
  std::function<void(std::int64_t)> reaching;
  // After a run (or a single record) is written and unlocked: its last record.
  std::function<void(std::int64_t)> done;
  // After the records of a batch are visited, just before a pass that writes back
  // writes the first of them.
  std::function<void()> beforeWriteBack;
};

// Visits every record of the pass in order, with its number; `visit` may change the
// bytes it is given, which stay where they are until `done` has been told of their
// record.
using RecordVisit = std::function<void(std::int64_t, std::span<std::uint8_t>)>;
void passInRuns(FileTable& files, const RecordPass& pass, const RecordVisit& visit,
                const PassProgress& progress = {});

// Copies records to the end of a file of this program's own (nobody else uses it, so
// there is no lock to keep short there): the records a run keeps go in one write
// straight from the run's buffer, and the copy is written out to disk as it grows,
// which leaves the sync before it replaces another file little to wait for.
class RecordCopy {
 public:
  // `copy` holds `records` records already; the copy goes after them.
  RecordCopy(FileTable& files, int copy, std::int64_t records = 0)
      : files_(files), copy_(copy), written_(records) {}

  // Copies the records of `pass` (which writes nothing back) that `keep` accepts.
  void copy(const RecordPass& pass,
            const std::function<bool(std::span<const std::uint8_t>)>& keep = {});
  // Records in the copy so far, those it held before included.
  std::int64_t written() const { return written_; }

 private:
  // Writing out is started after this many bytes.
  static constexpr std::size_t kSyncBytes = std::size_t{256} * 1024;

  void write();

  FileTable& files_;
  int copy_;
  std::vector<std::span<const std::uint8_t>> pieces_;  // in the run's buffer
  std::int64_t pending_ = 0;  // records in pieces_
  std::int64_t written_;
  std::size_t unsynced_ = 0;
};

}  // namespace kesmaint
