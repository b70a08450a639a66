#include "reset/reset_one.h"

#include <cstdint>

#include "common/fatal_error.h"
#include "common/text.h"
#include "console/colours.h"
#include "reset/door_files.h"
#include "reset/door_records.h"
#include "reset/totals_reset.h"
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
// an interrupted run would otherwise come back as comments.
void removeComments(FileTable& files, int n) {
  constexpr int kComments = 1;
  constexpr int kCopy = 2;
  files.createRecordFile(kTempCommentsFileName, kCopy, kCommentRecordLength);
  files.openRecordFile(kCommentsFileName, kComments, kCommentRecordLength);

  const std::int64_t count = files.recordCount(kComments);
  std::int64_t writeCount = 0;
  CommentRecord comment;
  for (std::int64_t r = 1; r <= count; ++r) {
    files.lockRecord(kComments, r);
    files.readRecord(kComments, r, comment.bytes);
    if (comment.kesmerNumber() != n) {
      ++writeCount;
      files.writeRecord(kCopy, writeCount, comment.bytes);
    }
    files.unlockRecord(kComments, r);
  }
  // The door may have appended comments since the count was taken. Lock everything
  // past the records copied, so that no more can come, and copy those too; the lock
  // is held until the new file has the name, so an append waiting for it finds the
  // file it holds replaced and goes to the new one.
  files.lockTail(kComments, count + 1);
  const std::int64_t finalCount = files.recordCount(kComments);
  for (std::int64_t r = count + 1; r <= finalCount; ++r) {
    files.readRecord(kComments, r, comment.bytes);
    if (comment.kesmerNumber() != n) {
      ++writeCount;
      files.writeRecord(kCopy, writeCount, comment.bytes);
    }
  }
  files.replaceFile(kCopy, kComments);
  files.closeAll();
}

}  // namespace

void resetOneKesmer(Console& console, FileTable& files, int n) {
  // The records hold marks and totals for kesmers 1 to 10 only; refusing any
  // other number here keeps a half-done reset from happening.
  if (n < 1 || n > kKesmerSlots) raiseError(err::kIllegalFunctionCall);

  updateEveryUser(console, files, {kProgressRow, 1},
                  [n](UserRecord& user) { clearTakenFlag(user, n); });

  resetKesmerTotals(files, n);
  console.setColour(colour::kBlack, colour::kLightGrey);
  console.printCentred(kUsersDoneRow, " All User Records Cleared ");

  console.setColour(colour::kBrightWhite, colour::kBlue);
  console.printCentred(kCommentsRow, "Clearing Comments ");
  removeComments(files, n);

  console.placeCursor(kCommentsRow, 1);
  console.setColour(colour::kLightGrey, colour::kBlack);
  console.printText(blanks(79));
  console.setColour(colour::kBlack, colour::kLightGrey);
  console.printCentred(kCommentsRow, "Comments Cleared! ");
  console.pauseForEnter();
}

}  // namespace kesmaint
