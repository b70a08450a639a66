// The pass over the user file that both resets make: every user record in turn,
// a run of records under one lock at a time (record_runs.h), with the record
// numbers shown as it goes.
#pragma once

#include <functional>

#include "console/console.h"
#include "files/file_table.h"
#include "reset/door_records.h"

namespace kesmaint {

// Where the progress shows: the labels at (row, labelColumn); the number of the
// last record being handled after the first label, shown before its lock, and the
// number of the last record written back after the second, shown after its unlock.
struct UserPassProgress {
  int row;
  int labelColumn;
};

// Locks, reads, changes (by `change`), writes and unlocks every user record, then
// closes all files. A record appended meanwhile is not reached. Stops with 70 at a
// record the door still holds when the lock wait runs out.
void updateEveryUser(Console& console, FileTable& files, UserPassProgress progress,
                     const std::function<void(UserRecord&)>& change);

}  // namespace kesmaint
