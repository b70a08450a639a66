#include "reset/reset_one.h"

#include <cstdint>
#include <optional>
#include <span>

#include "common/fatal_error.h"
#include "common/text.h"
#include "console/colours.h"
#include "reset/door_files.h"
#include "files/door_records.h"
#include "files/record_runs.h"
#include "reset/totals_reset.h"
#include "journal/journal_writer.h"
#include "reset/user_pass.h"

namespace kesmaint {
namespace {

constexpr int kProgressRow = 17;
constexpr int kUsersDoneRow = 19;
constexpr int kCommentsRow = 21;

bool isCommentOf(std::span<const std::uint8_t> comment, int n) {
  return readInt16(comment, CommentRecord::kKesmerNumberOffset) == n;
}

// Rebuilds the comments file without kesmer n's comments; returns how many it
// removed.
//
// The kept records are copied into a fresh temporary file, which then replaces
// the comments file in one step. Until then the comments file is never changed,
// so a failure on the way (a comment locked by the door, a full disk) leaves every
// comment where it was. The temporary file is made afresh: records left in it by
// an interrupted run would otherwise come back as comments. The replaced file stays
// for the undo, under the journal's second name.
std::int64_t removeComments(FileTable& files, int n, ResetJournal& journal) {
  constexpr int kComments = 1;
  constexpr int kCopy = 2;
  files.createRecordFile(kTempCommentsFileName, kCopy, kCommentRecordLength);
  files.openRecordFile(kCommentsFileName, kComments, kCommentRecordLength);

  RecordCopy kept(files, kCopy);
  std::int64_t removed = 0;
  const auto copy = [&](std::int64_t first, std::int64_t last, bool takeLocks) {
    kept.copy({kComments, kCommentRecordLength, first, last, /*writeBack=*/false, takeLocks},
              [n, &removed](std::span<const std::uint8_t> comment) {
                if (!isCommentOf(comment, n)) return true;
                ++removed;
                return false;
              });
  };
  const std::int64_t count = files.recordCount(kComments);
  copy(1, count, /*takeLocks=*/true);
  // The door may have appended comments since the count was taken. Lock everything
  // past the records copied, so that no more can come, and copy those too. The lock
  // is held until the new file has the name: a door append that was waiting for it
  // goes to the new file only if the door, once it has its lock, checks that the
  // descriptor it locked still names the comments file (and opens it again if
  // not); a door that does not check appends to the replaced file, where only an
  // undo finds it again.
  files.lockTail(kComments, count + 1);
  copy(count + 1, files.recordCount(kComments), /*takeLocks=*/false);
  journal.beforeCommentsReplaced(files, kComments, kCopy, kept.written());
  files.replaceFile(kCopy, kComments);
  files.closeAll();
  journal.afterCommentsKept(files);
  return removed;
}

// The comments removeComments would remove, read under the same record locks.
std::int64_t countComments(FileTable& files, int n) {
  constexpr int kComments = 1;
  if (!files.openExistingRecordFile(kCommentsFileName, kComments, kCommentRecordLength)) return 0;
  std::int64_t found = 0;
  passInRuns(files,
             {kComments, kCommentRecordLength, 1, files.recordCount(kComments),
              /*writeBack=*/false, /*takeLocks=*/true},
             [n, &found](std::int64_t, std::span<std::uint8_t> comment) {
               if (isCommentOf(comment, n)) ++found;
             });
  files.closeAll();
  return found;
}

// Choice 2's progress, below the picker's screen.
class ResetOneScreen final : public UserPassScreen {
 public:
  explicit ResetOneScreen(Console& console) : UserPassScreen(console, kProgressRow, 1) {}

  void commentsStarting() override {
    console_.setColour(colour::kBlack, colour::kLightGrey);
    console_.printCentred(kUsersDoneRow, " All User Records Cleared ");
    console_.setColour(colour::kBrightWhite, colour::kBlue);
    console_.printCentred(kCommentsRow, "Clearing Comments ");
  }

  void resetDone() override {
    console_.placeCursor(kCommentsRow, 1);
    console_.setColour(colour::kLightGrey, colour::kBlack);
    console_.printText(blanks(79));
    console_.setColour(colour::kBlack, colour::kLightGrey);
    console_.printCentred(kCommentsRow, "Comments Cleared! ");
  }
};

}  // namespace

ResetTally clearKesmer(FileTable& files, int n, ResetProgress& progress, ResetMode mode) {
  // The records hold marks and totals for kesmers 1 to 10 only; refusing any
  // other number here keeps a half-done reset from happening.
  if (n < 1 || n > kKesmerSlots) raiseError(err::kIllegalFunctionCall);

  std::optional<ResetJournal> journal;
  if (mode == ResetMode::kChange) journal.emplace(n);
  ResetJournal* const journaled = journal ? &*journal : nullptr;
  ResetTally tally;
  tally.marks = updateEveryUser(
      files, progress, [n](UserRecord& user) { clearTakenFlag(user, n); }, mode, journaled);
  if (resetKesmerTotals(files, n, journaled, mode)) tally.kesmersWithTotals.push_back(n);
  progress.commentsStarting();
  // Only a change has a journal; a dry run counts.
  tally.comments = journal ? removeComments(files, n, *journal) : countComments(files, n);
  progress.resetDone();
  return tally;
}

void resetOneKesmer(Console& console, FileTable& files, int n) {
  ResetOneScreen screen(console);
  clearKesmer(files, n, screen, ResetMode::kChange);
}

}  // namespace kesmaint
