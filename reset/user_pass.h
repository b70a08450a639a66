// The pass over the user file that both resets make: every user record in turn,
// each under its own lock, with the record numbers shown as it goes.
#pragma once

#include <cstdint>
#include <functional>

#include "console/console.h"
#include "files/file_table.h"
#include "reset/door_records.h"

namespace kesmaint {

// Where the progress shows: the labels at (row, labelColumn); the number of the
// record being handled after the first label, shown before its lock, and the
// number of the last record written back after the second, shown after its unlock.
struct UserPassProgress {
  int row;
  int labelColumn;
};

// Told of each record as read under its lock, before it is changed and written back;
// returns once the record's old marks are safe in the undo journal.
using BeforeUserWrite = std::function<void(std::int64_t record, const UserRecord& old)>;

// Locks, reads, changes (by `change`), writes and unlocks every user record, then
// closes all files. A record appended meanwhile is not reached.
void updateEveryUser(Console& console, FileTable& files, UserPassProgress progress,
                     const std::function<void(UserRecord&)>& change,
                     const BeforeUserWrite& beforeWrite);

}  // namespace kesmaint
