// Zeroing one kesmer's counters in the door's totals record.
#pragma once

#include "files/door_records.h"
#include "files/file_table.h"
#include "journal/journal_writer.h"
#include "reset/reset_progress.h"

namespace kesmaint {

// Zeroes counters 1 to 250 of kesmer n's tally block and kesmer n's
// kesmerCounter in record 1 of the totals file, under a lock on that record;
// returns whether any of them was not zero. Counter 0 of the block and every
// other byte are written back as read; a missing or short totals file reads with
// zeros and becomes one full record. Expects file 1 free; leaves no file open and
// no lock held. A kesmer number outside 1..10 has no counters: nothing is opened or
// written. `journal`, when given, is told before and after the write. A dry run
// reads the record under the same lock and writes nothing, a missing file left
// missing.
bool resetKesmerTotals(FileTable& files, int n, ResetJournal* journal = nullptr,
                       ResetMode mode = ResetMode::kChange);

}  // namespace kesmaint
