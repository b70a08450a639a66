#include "reset/totals_reset.h"

#include "reset/door_files.h"
#include "reset/door_records.h"

namespace kesmaint {

void resetKesmerTotals(FileTable& files, int n, TotalsJournal* journal) {
  if (n < 1 || n > kKesmerSlots) return;

  constexpr int kFile = 1;
  constexpr std::int64_t kRecord = 1;
  files.openRecordFile(kTotalsFileName, kFile, kTotalsRecordLength);

  // The door on other nodes updates this record too: it is read for the change
  // only under our lock, and the lock is held until the write is done.
  TotalsRecord totals;
  files.lockRecord(kFile, kRecord);
  files.readRecord(kFile, kRecord, totals.bytes);
  if (journal != nullptr) journal->beforeTotalsWrite(n, totals);
  for (int i = 1; i <= TotalsRecord::kLastTally; ++i) totals.setTally(n, i, 0);
  totals.setKesmerCounter(n, 0);
  files.writeRecord(kFile, kRecord, totals.bytes);
  if (journal != nullptr) journal->afterTotalsWrite(n);
  files.unlockRecord(kFile, kRecord);
  files.closeAll();
}

}  // namespace kesmaint
