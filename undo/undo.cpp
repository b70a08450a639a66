#include "undo/undo.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "files/door_file_names.h"
#include "files/door_records.h"
#include "journal/journal_format.h"
#include "files/record_runs.h"
#include "journal/journal_writer.h"

namespace kesmaint {
namespace {

constexpr int kDoorFile = 1;
constexpr int kKept = 2;

struct Tally {
  std::int64_t marks = 0;
  std::int64_t users = 0;
  std::vector<int> kesmers;
  int capped = 0;
  std::int64_t comments = 0;
};

// Puts back the journaled marks of one user record where its mark is still blank:
// a mark the door set since stays, as the caller has taken the kesmer again.
void restoreRecord(const Marks& journaled, std::span<std::uint8_t> user, Tally& tally) {
  int restored = 0;
  for (int k = 1; k <= kKesmerSlots; ++k) {
    const std::uint8_t old = journaled[static_cast<std::size_t>(k - 1)];
    std::uint8_t& mark = user[UserRecord::takenFlagOffset(k)];
    if (old == UserRecord::kClearedMark || mark != UserRecord::kClearedMark) continue;
    mark = old;
    ++restored;
  }
  tally.marks += restored;
  if (restored > 0) ++tally.users;
}

// The journaled records, streamed in order, a run of the user file at a time: one
// lock, read, write and unlock per run of consecutive records, as the reset went.
void restoreMarks(FileTable& files, MarksReader& marks, bool write, Tally& tally) {
  files.openRecordFile(kUserFileName, kDoorFile, kUserRecordLength);
  // A record the door no longer has is not made again.
  const std::int64_t count = files.recordCount(kDoorFile);
  constexpr std::int64_t kRunRecords = kRunBytes / kUserRecordLength;
  std::vector<JournaledMarks> run;
  std::optional<JournaledMarks> next = marks.next();
  while (next && next->record <= count) {
    run.clear();
    const std::int64_t first = next->record;
    while (next && next->record <= count && next->record < first + kRunRecords) {
      run.push_back(*next);
      next = marks.next();
    }
    std::size_t at = 0;
    passInRuns(files,
               {kDoorFile, kUserRecordLength, first, run.back().record, write,
                /*takeLocks=*/true},
               [&](std::int64_t record, std::span<std::uint8_t> bytes) {
                 if (at < run.size() && run[at].record == record) {
                   restoreRecord(run[at++].marks, bytes, tally);
                 }
               });
  }
  files.closeFile(kDoorFile);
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

// Adds the journaled totals to the record as it is now; `progress` is told before
// the write, and none is made without it (a dry run).
void restoreTotals(FileTable& files, const UndoJournal& journal, UndoProgress* progress,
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
    if (progress && !journal.totalsBeforeUndo) progress->beforeTotalsWrite(totals);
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
    if (progress) files.writeRecord(kDoorFile, kRecord, totals.bytes);
  }
  files.unlockRecord(kDoorFile, kRecord);
  files.closeFile(kDoorFile);
  if (progress) progress->totalsRestored();
}

// The length of the kept file (open on kKept) before any undo added to it.
std::uint64_t keptLength(FileTable& files, const UndoJournal& journal) {
  return journal.keptLengthBeforeUndo.value_or(files.stampOfOpenFile(kKept).size);
}

// Puts the comments file the reset kept (open on kKept) back in place, with what the
// door appended since to the file that took its place after it: past the copy's
// records after a reset of one, all of it after a reset of all. Those are appended
// to the kept file, which then takes the comments file's place under a lock on its
// tail, the way a reset of one replaces it: the door's appends wait and then go to
// the restored file, after its comments. Only what was written since is copied, not
// the kept comments themselves.
void restoreComments(FileTable& files, const UndoJournal& journal, std::int64_t keptRecords,
                     UndoProgress& progress) {
  // A try stopped before may have appended part of them already: they go again.
  if (!journal.keptLengthBeforeUndo) {
    progress.beforeKeptFileGrows(static_cast<std::uint64_t>(keptRecords) * kCommentRecordLength);
  }
  files.cutRecords(kKept, keptRecords);
  RecordCopy restored(files, kKept, keptRecords);

  files.openRecordFile(kCommentsFileName, kDoorFile, kCommentRecordLength);
  const std::int64_t count = files.recordCount(kDoorFile);
  restored.copy({kDoorFile, kCommentRecordLength, journal.commentsCopied + 1, count,
                 /*writeBack=*/false, /*takeLocks=*/true});
  files.lockTail(kDoorFile, count + 1);
  restored.copy({kDoorFile, kCommentRecordLength, std::max(count, journal.commentsCopied) + 1,
                 files.recordCount(kDoorFile), /*writeBack=*/false, /*takeLocks=*/false});
  progress.beforeCommentsReplaced(files.stampOfOpenFile(kKept));
  // The kept file was the door's comments file: it keeps its owner and permissions.
  files.replaceFile(kKept, kDoorFile, FileTable::OwnerFrom::kSource);
  files.closeAll();
  progress.commentsRestored();
}

// What the undo does about the comments, decided before anything is changed.
enum class CommentsUndo {
  kNothing,       // none were removed, or none were kept
  kBack,          // an earlier undo put them back
  kFromKeptFile,  // rebuilt from the file the reset kept, open on kKept
  kNotKept,       // removed, but the reset could not keep them
};

// What the comments call for; `problem` says why the files cannot be trusted when
// they cannot. The door's files are known by inode number alone: another machine
// mounting the directory sees the same inode numbers under another device number.
CommentsUndo commentsUndo(FileTable& files, const UndoJournal& journal, const FileStamp& door,
                          const FileStamp& userFile, std::string& problem) {
  if (journal.commentsRestored) return CommentsUndo::kBack;
  const std::optional<FileStamp> comments = files.stampOfFile(kCommentsFileName);
  auto isComments = [&](const std::optional<std::uint64_t>& inode) {
    return inode && comments && comments->inode == *inode;
  };
  // Stopped after the rename that put the comments back.
  if (isComments(journal.commentsUndoReplacementInode)) return CommentsUndo::kBack;
  // A reset of one removed comments only once its copy had the comments file's name.
  if (journal.kesmer != 0 && !isComments(journal.commentsReplacementInode)) {
    return CommentsUndo::kNothing;
  }
  if (!journal.keptCommentsInode) return CommentsUndo::kNothing;
  // A reset of all stopped before the link, or between the link and the delete:
  // nothing removed.
  if (isComments(journal.keptCommentsInode)) return CommentsUndo::kNothing;
  if (journal.commentsNotKept) return CommentsUndo::kNotKept;
  if (journal.kesmer != 0 && comments &&
      comments->size / kCommentRecordLength < static_cast<std::uint64_t>(journal.commentsCopied)) {
    problem = std::string(kJournalFileName) + " is damaged (it counts more copied comments than " +
              kCommentsFileName + " holds)";
    return CommentsUndo::kNothing;
  }
  const std::string kept = kKeptCommentsFileName;
  if (!files.openExistingRecordFile(kept, kKept, kCommentRecordLength)) {
    problem = kept + " is missing or not the comments file kept";
    return CommentsUndo::kNothing;
  }
  const FileStamp stamp = files.stampOfOpenFile(kKept);
  if (stamp.device != door.device || stamp.inode != *journal.keptCommentsInode) {
    problem = kept + " is missing or not the comments file kept";
  } else if (!trustedOwner(stamp, userFile)) {
    problem = kept + " belongs to another user, who may not change the door's records";
  } else if (journal.keptCommentsLength && stamp.size < *journal.keptCommentsLength) {
    problem = kept + " is damaged: it is shorter than the reset left it";
  }
  return CommentsUndo::kFromKeptFile;
}

// The journal, if it can be trusted: read and checked whole, with the files it
// names. Otherwise says why not, and nullopt.
std::optional<UndoJournal> trustedJournal(FileTable& files, JournalFile& file,
                                          const FileStamp& userFile,
                                          const std::function<void(std::string_view)>& say) {
  const std::string name = kJournalFileName;
  const FileStamp stamp = file.stamp();
  if (!trustedOwner(stamp, userFile)) {
    say(name + " belongs to another user, who may not change the door's records: nothing was "
               "changed.");
    return std::nullopt;
  }
  const auto damaged = [&](const std::string& how) {
    say(name + " is damaged (" + how + "): nothing was changed.");
  };
  // Refused before a byte of it is read: a sparse file costs no disk space.
  if (stamp.size > maxJournalBytes(static_cast<std::int64_t>(userFile.size / kUserRecordLength))) {
    damaged("larger than a reset of this door writes");
    return std::nullopt;
  }
  std::array<std::uint8_t, 16> start{};
  if (isEarlierJournal(std::span(start).first(file.readAt(0, start)))) {
    say(name + " was written by an earlier version of kesmaint, which alone can undo from it: "
               "nothing was changed.");
    return std::nullopt;
  }
  UndoJournal journal;
  std::string problem;
  const JournalBytes bytes = [&file](std::uint64_t at, std::span<std::uint8_t> into) {
    return file.readAt(at, into);
  };
  if (!readUndoJournal(bytes, stamp.size, journal, problem)) {
    damaged(problem);
    return std::nullopt;
  }
  if (files.doorStamp().inode != journal.directoryInode ||
      userFile.inode != journal.userFileInode) {
    say(name + " belongs to another door directory: nothing was changed.");
    return std::nullopt;
  }
  return journal;
}

}  // namespace

int undoLastReset(FileTable& files, const std::function<void(std::string_view)>& say,
                  UndoRun run) {
  std::optional<JournalFile> file = files.openJournal(kJournalFileName);
  if (!file) {
    say(std::string("Nothing to undo: there is no ") + kJournalFileName + " in this directory.");
    return kUndoNothingDone;
  }
  const std::optional<FileStamp> userFile = files.stampOfFile(kUserFileName);
  if (!userFile) {
    say(std::string("There is no ") + kUserFileName + " in this directory: nothing was changed.");
    return kUndoNothingDone;
  }
  const std::optional<UndoJournal> journal = trustedJournal(files, *file, *userFile, say);
  if (!journal) return kUndoNothingDone;
  if (journal->used) {
    say("Nothing to undo: the last reset has been undone already.");
    return kUndoNothingDone;
  }
  std::string problem;
  const CommentsUndo comments = commentsUndo(files, *journal, files.doorStamp(), *userFile, problem);
  if (!problem.empty()) {
    files.closeAll();
    say(problem + ": nothing was changed.");
    return kUndoNothingDone;
  }

  const bool dry = run == UndoRun::kDryRun;
  const std::string what = journal->kesmer == 0
                               ? "the reset of all kesmers"
                               : "the reset of kesmer " + std::to_string(journal->kesmer);
  say(dry ? "Dry run of the undo of " + what + ": nothing is changed." : "Undoing " + what + ".");
  const JournalBytes bytes = [&file](std::uint64_t at, std::span<std::uint8_t> into) {
    return file->readAt(at, into);
  };
  MarksReader marks(bytes, *journal);
  Tally tally;
  // A dry run keeps no progress, and writes nothing where there is none.
  std::optional<UndoProgress> progress;
  if (!dry) progress.emplace(*file, *journal);
  if (!journal->marksRestored) {
    restoreMarks(files, marks, /*write=*/!dry, tally);
    if (progress) progress->marksRestored();
  }
  if (!journal->totalsRestored && !journal->totals.empty()) {
    restoreTotals(files, *journal, progress ? &*progress : nullptr, tally);
  }
  if (comments == CommentsUndo::kFromKeptFile) {
    const auto keptRecords =
        static_cast<std::int64_t>(keptLength(files, *journal) / kCommentRecordLength);
    tally.comments = keptRecords - journal->commentsCopied;
    if (progress) restoreComments(files, *journal, keptRecords, *progress);
  }
  if (progress) progress->used();
  files.closeAll();
  // The kept file goes once its comments are back, and not before.
  if (!dry && (comments == CommentsUndo::kFromKeptFile || comments == CommentsUndo::kBack)) {
    files.deleteFileIfPresent(kKeptCommentsFileName);
  }

  say((dry ? "Marks to restore: " : "Marks restored: ") + std::to_string(tally.marks) + " in " +
      std::to_string(tally.users) + " user records.");
  say((dry ? "Totals to restore for kesmers: " : "Totals restored for kesmers: ") +
      kesmerList(tally.kesmers) + ".");
  if (tally.capped > 0) {
    say((dry ? "Totals to cap at their largest value: " : "Totals capped at their largest value: ") +
        std::to_string(tally.capped) + ".");
  }
  if (comments == CommentsUndo::kNotKept) {
    say("Comments not restored: the reset could not keep them, as this file system gives a "
        "file no second name (hard link).");
  } else {
    say((dry ? "Comments to restore: " : "Comments restored: ") + std::to_string(tally.comments) +
        ".");
  }
  return kUndoDone;
}

}  // namespace kesmaint
