// Zeroing one kesmer's counters in the door's totals record.
#pragma once

#include "files/file_table.h"
#include "reset/door_records.h"
#include "reset/reset_progress.h"

namespace kesmaint {

// The undo journal's part in zeroing a kesmer's totals.
class TotalsJournal {
 public:
  // `old` is the totals record as read under the lock, before it is changed; returns
  // once the journal holds kesmer n's totals as they are there.
  virtual void beforeTotalsWrite(int n, const TotalsRecord& old) = 0;
  // The zeroed record is written, and the lock still held.
  virtual void afterTotalsWrite(int n) = 0;

 protected:
  ~TotalsJournal() = default;
};

// Zeroes counters 1 to 250 of kesmer n's tally block and kesmer n's
// kesmerCounter in record 1 of the totals file, under a lock on that record;
// returns whether any of them was not zero. Counter 0 of the block and every
// other byte are written back as read; a missing or short totals file reads with
// zeros and becomes one full record. Expects file 1 free; leaves no file open and
// no lock held. A kesmer number outside 1..10 has no counters: nothing is opened or
// written. `journal`, when given, is told before and after the write. A dry run
// reads the record under the same lock and writes nothing, a missing file left
// missing.
bool resetKesmerTotals(FileTable& files, int n, TotalsJournal* journal = nullptr,
                       ResetMode mode = ResetMode::kChange);

}  // namespace kesmaint
