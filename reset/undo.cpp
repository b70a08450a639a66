#include "reset/undo.h"

#include <algorithm>
#include <limits>
#include <string>

#include "reset/door_files.h"
#include "reset/door_records.h"
#include "reset/record_runs.h"
#include "reset/undo_journal.h"

namespace kesmaint {
namespace {

constexpr int kDoorFile = 1;
constexpr int kCopy = 2;
constexpr int kKept = 3;

struct Tally {
  std::int64_t marks = 0;
  std::int64_t users = 0;
  std::vector<int> kesmers;
  int capped = 0;
  std::int64_t comments = 0;
};

void restoreMarks(FileTable& files, const UndoJournal& journal, Tally& tally) {
  files.openRecordFile(kUserFileName, kDoorFile, kUserRecordLength);
  const std::int64_t count = files.recordCount(kDoorFile);
  UserRecord user;
  for (const JournaledMarks& entry : journal.marks) {
    // A record the door no longer has is not made again.
    if (entry.record > count) break;
    files.lockRecord(kDoorFile, entry.record);
    files.readRecord(kDoorFile, entry.record, user.bytes);
    int restored = 0;
    for (int k = 1; k <= kKesmerSlots; ++k) {
      const std::uint8_t old = entry.marks[static_cast<std::size_t>(k - 1)];
      std::uint8_t& mark = user.bytes[UserRecord::takenFlagOffset(k)];
      // A mark the door set since stays: the caller has taken the kesmer again.
      if (old == UserRecord::kClearedMark || mark != UserRecord::kClearedMark) continue;
      mark = old;
      ++restored;
    }
    if (restored > 0) files.writeRecord(kDoorFile, entry.record, user.bytes);
    files.unlockRecord(kDoorFile, entry.record);
    tally.marks += restored;
    if (restored > 0) ++tally.users;
  }
  files.closeAll();
}

std::int16_t addCapped(std::int16_t current, std::int16_t journaled, int& capped) {
  const int sum = current + journaled;
  const int capTop = std::numeric_limits<std::int16_t>::max();
  const int capBottom = std::numeric_limits<std::int16_t>::min();
  if (sum > capTop || sum < capBottom) ++capped;
  return static_cast<std::int16_t>(std::clamp(sum, capBottom, capTop));
}

// Whether the reset wrote the zeros of this entry: it notes so just after the write.
// Without the note (the reset stopped before it), zeros found in every field are
// the proof: the door only ever counts up. Anything else is left alone, so that no
// vote is ever added twice.
bool wasZeroed(const TotalsRecord& totals, const JournaledTotals& entry) {
  return entry.zeroed ||
         std::ranges::all_of(totalsOf(totals, entry.kesmer), [](std::int16_t v) { return v == 0; });
}

bool sameTotals(const TotalsRecord& a, const TotalsRecord& b, const UndoJournal& journal) {
  return std::ranges::all_of(journal.totals, [&](const JournaledTotals& totals) {
    return totalsOf(a, totals.kesmer) == totalsOf(b, totals.kesmer);
  });
}

void restoreTotals(FileTable& files, const UndoJournal& journal, UndoProgress& progress,
                   Tally& tally) {
  constexpr std::int64_t kRecord = 1;
  files.openRecordFile(kTotalsFileName, kDoorFile, kTotalsRecordLength);
  TotalsRecord totals;
  files.lockRecord(kDoorFile, kRecord);
  files.readRecord(kDoorFile, kRecord, totals.bytes);
  // An undo stopped after it announced the change: the record still as it was then
  // means the change was never written. Anything else counts as written, so that
  // no vote is ever added twice.
  const bool written =
      journal.totalsBeforeUndo && !sameTotals(*journal.totalsBeforeUndo, totals, journal);
  if (!written) {
    if (!journal.totalsBeforeUndo) progress.beforeTotalsWrite(totals);
    for (const JournaledTotals& entry : journal.totals) {
      const int n = entry.kesmer;
      const bool nothing =
          std::ranges::all_of(entry.values, [](std::int16_t value) { return value == 0; });
      if (nothing || !wasZeroed(totals, entry)) continue;
      for (int i = 1; i <= TotalsRecord::kLastTally; ++i) {
        totals.setTally(n, i,
                        addCapped(totals.tally(n, i), entry.values[static_cast<std::size_t>(i - 1)],
                                  tally.capped));
      }
      totals.setKesmerCounter(
          n, addCapped(totals.kesmerCounter(n), entry.values.back(), tally.capped));
      tally.kesmers.push_back(n);
    }
    files.writeRecord(kDoorFile, kRecord, totals.bytes);
  }
  files.unlockRecord(kDoorFile, kRecord);
  files.closeAll();
  progress.totalsRestored();
}

// Rebuilds the comments file from the one the reset kept, followed by what the door
// appended since to the file that took its place: past the copy's records after a
// reset of one, all of it after a reset of all. The rebuilt file takes the comments
// file's place under a lock on its tail, the way a reset of one replaces it: the
// door's appends wait and then go to the new file, after the restored comments.
void restoreComments(FileTable& files, const UndoJournal& journal, UndoProgress& progress,
                     Tally& tally) {
  files.createRecordFile(kTempCommentsFileName, kCopy, kCommentRecordLength);
  RecordCopy rebuilt(files, kCopy);
  // Nobody else writes the kept file but a door that missed the reset, at its end.
  files.openRecordFile(kKeptCommentsFileName, kKept, kCommentRecordLength);
  rebuilt.copy({kKept, kCommentRecordLength, 1, files.recordCount(kKept), /*writeBack=*/false,
                /*takeLocks=*/false});
  files.closeFile(kKept);
  tally.comments = rebuilt.written() - journal.commentsCopied;

  files.openRecordFile(kCommentsFileName, kDoorFile, kCommentRecordLength);
  const std::int64_t count = files.recordCount(kDoorFile);
  rebuilt.copy({kDoorFile, kCommentRecordLength, journal.commentsCopied + 1, count,
                /*writeBack=*/false, /*takeLocks=*/true});
  files.lockTail(kDoorFile, count + 1);
  rebuilt.copy({kDoorFile, kCommentRecordLength, std::max(count, journal.commentsCopied) + 1,
                files.recordCount(kDoorFile), /*writeBack=*/false, /*takeLocks=*/false});
  progress.beforeCommentsReplaced(files.stampOfOpenFile(kCopy));
  files.replaceFile(kCopy, kDoorFile);
  files.closeAll();
  progress.commentsRestored();
}

// What the undo does about the comments, decided before anything is changed.
enum class CommentsUndo {
  kNothing,       // none were removed, or they are back already
  kFromKeptFile,  // rebuilt from the file the reset kept
  kNotKept,       // removed, but the reset could not keep them
};

// What the comments call for; `problem` says why the journal cannot be trusted when
// it cannot.
CommentsUndo commentsUndo(FileTable& files, const UndoJournal& journal, std::string& problem) {
  if (journal.commentsRestored) return CommentsUndo::kNothing;
  const std::optional<FileStamp> comments = files.stampOfFile(kCommentsFileName);
  auto isComments = [&](const std::optional<FileStamp>& stamp) {
    return stamp && comments && comments->sameFile(*stamp);
  };
  // Stopped after the rename that put the comments back.
  if (isComments(journal.commentsUndoReplacement)) return CommentsUndo::kNothing;
  // A reset of one removed comments only once its copy had the comments file's name.
  if (journal.kesmer != 0 && !isComments(journal.commentsReplacement)) {
    return CommentsUndo::kNothing;
  }
  if (!journal.keptComments) return CommentsUndo::kNothing;
  // A reset of all stopped before the link, or between the link and the delete:
  // nothing removed.
  if (isComments(journal.keptComments)) return CommentsUndo::kNothing;
  if (journal.commentsNotKept) return CommentsUndo::kNotKept;
  const std::optional<FileStamp> kept = files.stampOfFile(kKeptCommentsFileName);
  if (!kept || !kept->sameFile(*journal.keptComments)) {
    problem = std::string(kKeptCommentsFileName) + " is missing or not the comments file kept";
    return CommentsUndo::kNothing;
  }
  if (journal.keptCommentsLength && kept->size < *journal.keptCommentsLength) {
    problem =
        std::string(kKeptCommentsFileName) + " is damaged: it is shorter than the reset left it";
    return CommentsUndo::kNothing;
  }
  return CommentsUndo::kFromKeptFile;
}

std::string kesmerList(const std::vector<int>& kesmers) {
  std::string list;
  for (int n : kesmers) list += (list.empty() ? "" : ", ") + std::to_string(n);
  return list.empty() ? "none" : list;
}

}  // namespace

int undoLastReset(FileTable& files, const std::function<void(std::string_view)>& say) {
  std::optional<JournalFile> file = files.openJournal(kJournalFileName);
  if (!file) {
    say(std::string("Nothing to undo: there is no ") + kJournalFileName + " in this directory.");
    return kUndoNothingDone;
  }
  const std::vector<std::uint8_t> bytes = file->readAll();
  if (isEarlierJournal(bytes)) {
    say(std::string(kJournalFileName) +
        " was written by an earlier version of kesmaint, which alone can undo from it: nothing "
        "was changed.");
    return kUndoNothingDone;
  }
  UndoJournal journal;
  std::string problem;
  if (!parseUndoJournal(bytes, journal, problem)) {
    say(std::string(kJournalFileName) + " is damaged (" + problem + "): nothing was changed.");
    return kUndoNothingDone;
  }
  const std::optional<FileStamp> userFile = files.stampOfFile(kUserFileName);
  if (!files.doorStamp().sameFile(journal.directory) ||
      (journal.userFile && userFile && !userFile->sameFile(*journal.userFile))) {
    say(std::string(kJournalFileName) + " belongs to another door directory: nothing was changed.");
    return kUndoNothingDone;
  }
  if (journal.used) {
    say("Nothing to undo: the last reset has been undone already.");
    return kUndoNothingDone;
  }
  const CommentsUndo comments = commentsUndo(files, journal, problem);
  if (!problem.empty()) {
    say(problem + ": nothing was changed.");
    return kUndoNothingDone;
  }

  say(journal.kesmer == 0 ? "Undoing the reset of all kesmers."
                          : "Undoing the reset of kesmer " + std::to_string(journal.kesmer) + ".");
  UndoProgress progress(std::move(*file), journal);
  Tally tally;
  if (!journal.marksRestored) {
    restoreMarks(files, journal, tally);
    progress.marksRestored();
  }
  if (!journal.totalsRestored && !journal.totals.empty()) {
    restoreTotals(files, journal, progress, tally);
  }
  if (comments == CommentsUndo::kFromKeptFile) restoreComments(files, journal, progress, tally);
  progress.used();
  files.deleteFileIfPresent(kKeptCommentsFileName);

  say("Marks restored: " + std::to_string(tally.marks) + " in " + std::to_string(tally.users) +
      " user records.");
  say("Totals restored for kesmers: " + kesmerList(tally.kesmers) + ".");
  if (tally.capped > 0) {
    say("Totals capped at their largest value: " + std::to_string(tally.capped) + ".");
  }
  if (comments == CommentsUndo::kNotKept) {
    say("Comments not restored: the reset could not keep them, as this file system gives a "
        "file no second name (hard link).");
  } else {
    say("Comments restored: " + std::to_string(tally.comments) + ".");
  }
  return kUndoDone;
}

}  // namespace kesmaint
