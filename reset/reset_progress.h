// What both resets share, whether the menu runs them on its screens or the command
// line runs them with none: whether a run changes anything, what it shows as it goes,
// and what it cleared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesmaint {

enum class ResetMode {
  kChange,  // the reset itself, journaled ahead of every change
  // Reads what the reset would read, under the same locks, and counts what it would
  // clear; writes nothing and creates no file (a missing door file stays missing).
  kDryRun,
};

// Marks blanked, and in how many user records.
struct MarksCleared {
  std::int64_t marks = 0;
  std::int64_t userRecords = 0;
};

// What a reset cleared, or in a dry run would clear. Totals count for a kesmer when
// any of its tallies 1 to 250 or its counter was not zero.
struct ResetTally {
  MarksCleared marks;
  std::vector<int> kesmersWithTotals;
  std::int64_t comments = 0;
};

// The steps a reset tells of as it goes. The menu's screens draw them; a run from
// the command line shows nothing, which is what this class does.
class ResetProgress {
 public:
  virtual ~ResetProgress() = default;
  // Before the user file is opened.
  virtual void userPassStarting() {}
  // Before the lock on a run of user records is asked for: the last record it covers.
  virtual void reachingUser(std::int64_t /*record*/) {}
  // The user records up to this one are written back and unlocked.
  virtual void userDone(std::int64_t /*record*/) {}
  // The user records and the totals are done; the comments come next.
  virtual void commentsStarting() {}
  // Everything is cleared. The last reset's kept files are given back only after
  // this, as the run ends: freeing a large file takes a while.
  virtual void resetDone() {}
};

}  // namespace kesmaint
