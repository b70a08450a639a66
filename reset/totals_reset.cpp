#include "reset/totals_reset.h"

#include "reset/door_files.h"
#include "files/door_records.h"

namespace kesmaint {

bool resetKesmerTotals(FileTable& files, int n, ResetJournal* journal, ResetMode mode) {
  if (n < 1 || n > kKesmerSlots) return false;

  constexpr int kFile = 1;
  constexpr std::int64_t kRecord = 1;
  const bool write = mode == ResetMode::kChange;
  if (write) {
    files.openRecordFile(kTotalsFileName, kFile, kTotalsRecordLength);
  } else if (!files.openExistingRecordFile(kTotalsFileName, kFile, kTotalsRecordLength)) {
    return false;  // it would be created as zeros
  }

  // The door on other nodes updates this record too: it is read for the change
  // only under our lock, and the lock is held until the write is done.
  TotalsRecord totals;
  files.lockRecord(kFile, kRecord);
  files.readRecord(kFile, kRecord, totals.bytes);
  const TotalsRecord old = totals;
  for (int i = 1; i <= TotalsRecord::kLastTally; ++i) totals.setTally(n, i, 0);
  totals.setKesmerCounter(n, 0);
  if (write) {
    if (journal != nullptr) journal->beforeTotalsWrite(n, old);
    files.writeRecord(kFile, kRecord, totals.bytes);
    if (journal != nullptr) journal->afterTotalsWrite(n);
  }
  files.unlockRecord(kFile, kRecord);
  files.closeAll();
  return totals.bytes != old.bytes;
}

}  // namespace kesmaint
