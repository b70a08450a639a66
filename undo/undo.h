// Undoing the last reset from its journal, beside a running door.
#pragma once

#include <functional>
#include <string_view>

#include "files/file_table.h"

namespace kesmaint {

inline constexpr int kUndoDone = 0;
inline constexpr int kUndoNothingDone = 1;

enum class UndoRun {
  kForReal,
  // Reads what the undo would read, under the same locks, and tells what it would
  // do; writes and makes nothing.
  kDryRun,
};

// Puts back what the last reset removed, merged with what the door has done since:
// a cleared mark where the record's mark is still blank, the zeroed totals added to
// the current ones, the old comments file back with the comments appended since
// after it. Every record is changed under its lock, a run of records at a time, as
// a reset changes them. The journal is read and checked whole, and so are the files
// it names, before the first change.
// Tells the operator what it did, or why it did nothing, one line at a time through
// `say`; returns kUndoDone, or kUndoNothingDone when there was nothing to undo or the
// journal could not be trusted (then nothing was changed). File errors raise.
int undoLastReset(FileTable& files, const std::function<void(std::string_view)>& say,
                  UndoRun run = UndoRun::kForReal);

}  // namespace kesmaint
