// The pass over the user file that both resets make: every user record in turn,
// runs of records under a lock each, written back a batch of runs at a time
// (record_runs.h).
#pragma once

#include <cstdint>
#include <functional>

#include "console/console.h"
#include "files/file_table.h"
#include "reset/door_records.h"
#include "reset/reset_progress.h"

namespace kesmaint {

// The undo journal's part in the pass. Each call returns once what the journal
// needs is written to it.
class UserPassJournal {
 public:
  // The user file is open on `file`, and no record is changed yet; the pass reaches
  // no record past the ones the file has now.
  virtual void beforeFirstWrite(FileTable& files, int file) = 0;
  // `old` is record `record` as read under its lock, before it is changed.
  virtual void beforeWrite(std::int64_t record, const UserRecord& old) = 0;
  // The records told of since the last call are about to be written back.
  virtual void beforeRunWrite() = 0;

 protected:
  ~UserPassJournal() = default;
};

// Locks, reads, changes (by `change`), writes and unlocks every user record, then
// closes all files; returns the marks `change` blanked. A record appended meanwhile
// is not reached. Stops with 70 at a record the door still holds when the lock wait
// runs out. A dry run takes the same locks and changes the records in memory only;
// it has no journal (`journal` is used only to change).
MarksCleared updateEveryUser(FileTable& files, ResetProgress& progress,
                             const std::function<void(UserRecord&)>& change, ResetMode mode,
                             UserPassJournal* journal);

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
