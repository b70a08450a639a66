#include "reset/reset_one.h"

#include <cstdint>
#include <span>

#include "common/fatal_error.h"
#include "common/text.h"
#include "console/colours.h"
#include "reset/door_files.h"
#include "reset/door_records.h"
#include "reset/record_runs.h"
#include "reset/totals_reset.h"
#include "reset/undo_journal.h"
#include "reset/user_pass.h"

namespace kesmaint {
namespace {

constexpr int kProgressRow = 17;
constexpr int kUsersDoneRow = 19;
constexpr int kCommentsRow = 21;

// Rebuilds the comments file without kesmer n's comments.
//
// The kept records are copied into a fresh temporary file, which then replaces
// the comments file in one step. Until then the comments file is never changed,
// so a failure on the way (a comment locked by the door, a full disk) leaves every
// comment where it was. The temporary file is made afresh: records left in it by
// an interrupted run would otherwise come back as comments. The replaced file stays
// for the undo, under the journal's second name.
void removeComments(FileTable& files, int n, ResetJournal& journal) {
  constexpr int kComments = 1;
  constexpr int kCopy = 2;
  files.createRecordFile(kTempCommentsFileName, kCopy, kCommentRecordLength);
  files.openRecordFile(kCommentsFileName, kComments, kCommentRecordLength);

  RecordCopy kept(files, kCopy);
  const auto copy = [&](std::int64_t first, std::int64_t last, bool takeLocks) {
    kept.copy({kComments, kCommentRecordLength, first, last, /*writeBack=*/false, takeLocks},
              [n](std::span<const std::uint8_t> comment) {
                return readInt16(comment, CommentRecord::kKesmerNumberOffset) != n;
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
}

}  // namespace

void resetOneKesmer(Console& console, FileTable& files, int n) {
  // The records hold marks and totals for kesmers 1 to 10 only; refusing any
  // other number here keeps a half-done reset from happening.
  if (n < 1 || n > kKesmerSlots) raiseError(err::kIllegalFunctionCall);

  ResetJournal journal(n);
  updateEveryUser(
      console, files, {kProgressRow, 1}, [n](UserRecord& user) { clearTakenFlag(user, n); },
      journal);

  resetKesmerTotals(files, n, &journal);
  console.setColour(colour::kBlack, colour::kLightGrey);
  console.printCentred(kUsersDoneRow, " All User Records Cleared ");

  console.setColour(colour::kBrightWhite, colour::kBlue);
  console.printCentred(kCommentsRow, "Clearing Comments ");
  removeComments(files, n, journal);

  console.placeCursor(kCommentsRow, 1);
  console.setColour(colour::kLightGrey, colour::kBlack);
  console.printText(blanks(79));
  console.setColour(colour::kBlack, colour::kLightGrey);
  console.printCentred(kCommentsRow, "Comments Cleared! ");
}

}  // namespace kesmaint
