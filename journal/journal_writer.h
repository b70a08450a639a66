// Writing the undo journal: what the last reset removed, written ahead of every
// change, so that the reset can be undone later, also after a reset that died
// part-way. The format, byte by byte, and its reader are in journal_format.h.
//
// KESMAINT.UND starts with a header naming the reset and the door directory and the
// totals of each kesmer the reset zeroes, taken without a lock before the first
// record is changed; then the marks of each run of user records as read under the
// run's lock, written before the run is written back. A totals block that the door
// changed by the time the reset reaches it gets a further entry before it is zeroed,
// and a note that a kesmer's zeros were written follows each totals write. Then the
// comments: both resets keep the old comments file itself under a second name,
// KESMAINT.UNC, by a hard link made before the file loses its own name (deleted by
// a reset of all, replaced by the copy of the comments kept by a reset of one, whose
// entry says how many records that copy had); where the file system makes no such
// name, an entry says the file was not kept, and the reset goes on without it. An
// undo appends its own progress entries, so that one stopped halfway can be run
// again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "files/door_records.h"
#include "files/file_table.h"
#include "files/journal_file.h"
#include "journal/journal_format.h"

namespace kesmaint {

inline constexpr char kJournalFileName[] = "KESMAINT.UND";
inline constexpr char kKeptCommentsFileName[] = "KESMAINT.UNC";

// Writes the journal of one reset of kesmer `kesmer` (0: all). Every "before" call
// returns once what it added is written to the journal (see flush).
class ResetJournal {
 public:
  explicit ResetJournal(int kesmer) : kesmer_(kesmer) {}

  // Replaces the journal of the last reset with this one and drops the old kept
  // comments file. Their space is given back when this journal is destroyed, once
  // the reset is over: freeing a large file takes as long as a reset of all. Takes
  // the user file open on `userFile` (its records counted, none changed yet), the
  // totals of the kesmers reset, read through the free file number `spareFile`, and
  // for a reset of all which comments file it will keep: what changes by the time
  // the reset reaches it costs an entry of its own.
  void beforeFirstWrite(FileTable& files, int userFile, int spareFile);
  // A user record as read under its lock, before it is changed.
  void beforeWrite(std::int64_t record, const UserRecord& old);
  // Before the records noted since the last call are written back.
  void beforeRunWrite();
  // `old` is the totals record as read under its lock, before kesmer n's totals are
  // zeroed; returns once the journal holds them as they are there.
  void beforeTotalsWrite(int n, const TotalsRecord& old);
  // The zeroed record is written, and the lock still held.
  void afterTotalsWrite(int n);
  // A reset of one kesmer, before the copy open on `copy` (`copied` records, the
  // comments kept) takes the place of the comments file open on `comments`: keeps
  // that file as KESMAINT.UNC.
  void beforeCommentsReplaced(FileTable& files, int comments, int copy, std::int64_t copied);
  // A reset of all, before the comments file is deleted: keeps it as KESMAINT.UNC.
  void beforeCommentsDeleted(FileTable& files);
  // Once the comments file has lost its name: the kept file's length, for the undo
  // to check.
  void afterCommentsKept(FileTable& files);

 private:
  void flush();
  void makeDurable();
  // Writes an entry without waiting for the disk.
  void appendNow(std::uint8_t type, std::span<const std::uint8_t> payload);
  void closeMarkBlock();
  void keepComments(FileTable& files, const FileStamp& comments);

  std::optional<JournalFile> file_;
  std::vector<FileDescriptor> previous_;  // the last reset's files, their names gone
  int kesmer_;
  std::vector<std::uint8_t> buffer_;        // entries not yet written
  std::vector<std::uint8_t> markBlock_;     // marks entry being filled
  std::optional<TotalsRecord> totals_;      // the totals as journaled (none: no file)
  std::optional<FileStamp> comments_;       // the comments file a reset of all keeps
  bool keptComments_ = false;
  bool undurable_ = false;  // entries that announce a change written but not on disk
};

// The undo's own entries, appended to the journal it works from. An entry that
// announces a change reaches the disk before the change is made; a note that a
// step is done is only written: lost, it makes a later undo go over that step
// again, which finds nothing left to do.
class UndoProgress {
 public:
  // Drops an entry cut short at the end of the journal first, so that the undo's
  // entries follow whole ones.
  UndoProgress(JournalFile& file, const UndoJournal& journal);
  void marksRestored();
  void beforeTotalsWrite(const TotalsRecord& current);
  void totalsRestored();
  // Before the comments written since the reset are appended to the kept file.
  void beforeKeptFileGrows(std::uint64_t length);
  void beforeCommentsReplaced(const FileStamp& replacement);
  void commentsRestored();
  void used();

 private:
  enum class Wait { kForDisk, kNo };
  void add(std::uint8_t type, std::span<const std::uint8_t> payload, Wait wait);
  JournalFile& file_;
};

}  // namespace kesmaint
