// Zeroing one kesmer's counters in the door's totals record.
#pragma once

#include <functional>

#include "files/file_table.h"
#include "reset/door_records.h"

namespace kesmaint {

// Zeroes counters 1 to 250 of kesmer n's tally block and kesmer n's
// kesmerCounter in record 1 of the totals file, under a lock on that record.
// Counter 0 of the block and every other byte are written back as read; a
// missing or short totals file reads with zeros and becomes one full record.
// Expects file 1 free; leaves no file open and no lock held. A kesmer number
// outside 1..10 has no counters: nothing is opened or written. `beforeWrite`, when
// given, sees the record as read under the lock before it is changed.
void resetKesmerTotals(FileTable& files, int n,
                       const std::function<void(const TotalsRecord&)>& beforeWrite = {});

}  // namespace kesmaint
