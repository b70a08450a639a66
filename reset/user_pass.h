// The pass over the user file that both resets make: every user record in turn,
// runs of records under a lock each, written back a batch of runs at a time
// (record_runs.h).
#pragma once

#include <cstdint>
#include <functional>

#include "console/console.h"
#include "files/door_records.h"
#include "files/file_table.h"
#include "journal/journal_writer.h"
#include "reset/reset_progress.h"

namespace kesmaint {

// Locks, reads, changes (by `change`), writes and unlocks every user record, then
// closes all files; returns the marks `change` blanked. A record appended meanwhile
// is not reached. Stops with 70 at a record the door still holds when the lock wait
// runs out. The journal is told of every record before it changes and before each
// batch is written back. A dry run takes the same locks and changes the records in
// memory only; it has no journal (`journal` is used only to change).
MarksCleared updateEveryUser(FileTable& files, ResetProgress& progress,
                             const std::function<void(UserRecord&)>& change, ResetMode mode,
                             ResetJournal* journal);

// The pass as the menu's resets show it: the labels at (row, labelColumn); the
// number of the last record being handled after the first label, shown before its
// lock, and the number of the last record written back after the second, shown
// after its unlock.
class UserPassScreen : public ResetProgress {
 public:
  UserPassScreen(Console& console, int row, int labelColumn)
      : console_(console), row_(row), labelColumn_(labelColumn) {}

  void userPassStarting() override;
  void reachingUser(std::int64_t record) override;
  void userDone(std::int64_t record) override;

 protected:
  Console& console_;

 private:
  void showNumber(int column, std::int64_t record);

  int row_;
  int labelColumn_;
};

}  // namespace kesmaint
