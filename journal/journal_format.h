// The undo journal's format, KESMAINT.UND version 3, and its reader. Pure code: it
// works on bytes handed to it and touches no file.
//
// The journal is a sequence of entries. Every integer is unsigned and little-endian
// unless said otherwise. An entry is framed as
//
//   offset      size  field
//   0           4     L, the payload's length in bytes (at most kMaxPayload)
//   4           1     type (the table below)
//   5           4     head check: CRC-32 of bytes 0 to 4
//   9           L     payload
//   9 + L       4     entry check: CRC-32 of bytes 0 to 8 + L (head and payload)
//
// CRC-32 is the common one (reflected polynomial 0xEDB88320, initial and final
// value 0xFFFFFFFF; "123456789" gives 0xCBF43926).
//
// The head has a check of its own so that damage to a length is told apart from a
// write cut short: an entry whose head checks but whose bytes run past the end of
// the file is a write that never finished (the reset writes an entry before the
// change it announces, so that change was never made) and is left out, as are
// fewer than 9 bytes at the end and an end of zeros only (a file grown but never
// written, after a power failure). Any other damage — a head or an entry check
// that fails, a length or payload a reset never writes, entries out of the order a
// reset writes them — makes the whole journal damaged, and the undo changes
// nothing.
//
// Payloads, by type, in the order a reset writes them:
//
//   1  header, first and once, 33 bytes:
//        0  8  magic "KMUNDO03"
//        8  1  the kesmer reset: 0 for every kesmer, else 1 to 10
//        9  8  inode number of the door directory
//        17 8  inode number of the user file
//        25 8  the user file's records when the reset began
//      The door's files are named by inode number alone, never by device number: a
//      file server keeps the inode, while every mount of a shared directory (and
//      every remount) gets a device number of its own.
//   3  totals, 503 bytes: 1 kesmer (1 to 10, one the reset clears), then its
//        tallies 1 to 250 and its kesmerCounter, 2 bytes each, two's complement.
//        Written up front for each kesmer whose totals are not all zero, and again
//        just before the kesmer's zeros are written when the door changed them
//        meanwhile; the last one of a kesmer holds.
//   6  comments kept, 8 bytes: the inode number of the comments file the reset
//        keeps under the second name KESMAINT.UNC. Up front in a reset of all;
//        again before the link when the comments file changed meanwhile.
//   2  marks, one entry per run of user records that held marks to clear, each
//        record as 4 bytes of record number (1 to the header's records, rising
//        from entry to entry and within one) and its marks as read under the
//        run's lock before it was cleared: 10 bytes, kesmers 1 to 10, in a reset of
//        all; the one byte of the kesmer reset in a reset of one. Never all blank.
//   8  totals zeroed, 1 byte: the kesmer whose zeros were just written (in rising
//        order in a reset of all).
//   9  comments not kept, 0 bytes: the file system gave the comments file no
//        second name; the reset went on without it.
//   5  comments replaced, 16 bytes (a reset of one only): the inode number of the
//        copy that takes the comments file's place, then the records it holds.
//   7  kept file's length, 8 bytes: KESMAINT.UNC's length in bytes once the
//        comments file lost its own name. The file may only grow after it.
//
// An undo appends its own progress, in this order, so that one stopped halfway is
// run again without doing anything twice:
//
//   16 marks restored, 0 bytes
//   17 totals before the undo, 5140 bytes: the totals record as the undo read it,
//        just before it wrote the restored one
//   18 totals restored, 0 bytes
//   19 kept file's length, 8 bytes: KESMAINT.UNC's length in bytes just before the
//        undo appends to it the comments written since the reset (a second try cuts
//        it back to this length first)
//   20 comments back, 8 bytes: the inode number of the kept file, just before it
//        takes the comments file's place again (again on a second try)
//   21 comments restored, 0 bytes
//   22 used, 0 bytes: the undo is complete
//
// The journal's size is bounded by what a reset of the door's user file can write
// (maxJournalBytes), so a larger file is refused before a byte of it is read, and
// it is read an entry at a time: memory stays the same whatever the door's size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/door_records.h"

namespace kesmaint {

namespace journal {

inline constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'M', 'U', 'N', 'D', 'O', '0', '3'};

enum EntryType : std::uint8_t {
  kHeader = 1,
  kMarks = 2,
  kTotals = 3,
  kCommentsReplacement = 5,
  kKeptComments = 6,
  kKeptCommentsLength = 7,
  kTotalsZeroed = 8,
  kCommentsNotKept = 9,
  kUndoMarksDone = 16,
  kUndoTotalsBefore = 17,
  kUndoTotalsDone = 18,
  kUndoKeptLength = 19,
  kUndoCommentsReplacement = 20,
  kUndoCommentsDone = 21,
  kUndoUsed = 22,
};

inline constexpr std::size_t kHeadBytes = 9;
inline constexpr std::size_t kTailBytes = 4;
// Far above the largest entry a reset writes (the marks of one run of user records).
inline constexpr std::uint32_t kMaxPayload = 256 * 1024;

}  // namespace journal

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// Appends `value` to `out` as `bytes` little-endian bytes, as every integer of the
// journal is written.
void putUint(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes);

// How many marks a reset of `kesmer` journals for each record: all ten for a reset
// of all (kesmer 0), one for a reset of one.
std::size_t markWidth(int kesmer);

// Appends one framed entry to `out`.
void appendJournalEntry(std::vector<std::uint8_t>& out, std::uint8_t type,
                        std::span<const std::uint8_t> payload);

// The largest journal a reset of a user file of `userRecords` records writes, with
// room to spare (the file may have shrunk since) and for the undo's own entries.
std::uint64_t maxJournalBytes(std::int64_t userRecords);

// Whether `start`, the first bytes of a file, begin as a journal of an earlier
// version of this program: this one cannot undo from it.
bool isEarlierJournal(std::span<const std::uint8_t> start);

using Marks = std::array<std::uint8_t, kKesmerSlots>;

struct JournaledMarks {
  std::int64_t record;
  Marks marks;  // the marks the reset cleared; blank where it cleared none
};

// Tallies 1 to 250 of a kesmer's block, then its kesmerCounter.
inline constexpr int kJournaledTotals = TotalsRecord::kLastTally + 1;
using TotalsValues = std::array<std::int16_t, kJournaledTotals>;

// Kesmer n's totals as journaled.
TotalsValues totalsOf(const TotalsRecord& totals, int n);

struct JournaledTotals {
  int kesmer;
  TotalsValues values;
  // Noted just after the write of the zeros, without waiting for the disk. Without
  // it the reset may have stopped before that write.
  bool zeroed = false;
};

// Everything a journal says but the marks, which are read again as the undo goes
// (MarksReader): checked whole before anything is changed.
struct UndoJournal {
  int kesmer = 0;  // 0: every kesmer
  std::uint64_t directoryInode = 0;
  std::uint64_t userFileInode = 0;
  std::int64_t userRecords = 0;  // when the reset began

  std::vector<JournaledTotals> totals;  // in the order first journaled
  std::int64_t markedRecords = 0;       // records with marks journaled
  // A reset of one kesmer: the copy that took the comments file's place, and how
  // many records it had then (the door appends after them).
  std::optional<std::uint64_t> commentsReplacementInode;
  std::int64_t commentsCopied = 0;
  // The comments file kept as KESMAINT.UNC, and once it had lost its own name, the
  // kept file's length then. A door node that opened the comments file before it
  // lost its name may still append to it, so it may only have grown.
  std::optional<std::uint64_t> keptCommentsInode;
  std::optional<std::uint64_t> keptCommentsLength;
  // The system gave the comments file no second name: it was not kept.
  bool commentsNotKept = false;

  // An undo's progress.
  bool marksRestored = false;
  std::optional<TotalsRecord> totalsBeforeUndo;  // the record the undo added to
  bool totalsRestored = false;
  std::optional<std::uint64_t> keptLengthBeforeUndo;
  std::optional<std::uint64_t> commentsUndoReplacementInode;
  bool commentsRestored = false;
  bool used = false;

  // The bytes of whole entries, before any cut short at the end.
  std::uint64_t wholeLength = 0;
};

// Reads up to `into.size()` bytes at `offset`; fewer only at the end of the file.
using JournalBytes = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;

// Reads the entries of a journal front to back, one at a time, with their framing
// checked: what a torn end leaves is the end, any other damage stops it.
class JournalEntryReader {
 public:
  enum class Step { kEntry, kEnd, kDamaged };

  JournalEntryReader(const JournalBytes& bytes, std::uint64_t size) : bytes_(bytes), size_(size) {}

  // The next whole entry; kDamaged with `where` saying how.
  Step next(std::string& where);
  std::uint8_t type() const { return type_; }
  std::span<const std::uint8_t> payload() const;
  // Where the entry just read starts, and where the whole entries read end.
  std::uint64_t start() const { return start_; }
  std::uint64_t end() const { return offset_; }

 private:
  bool read(std::uint64_t at, std::span<std::uint8_t> into) const;
  bool onlyZerosFrom(std::uint64_t at) const;
  Step damaged(std::string& where, const std::string& what) const;

  const JournalBytes& bytes_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
  std::uint64_t start_ = 0;
  std::uint8_t type_ = 0;
  std::vector<std::uint8_t> entry_;
};

// Reads and checks the whole journal of `size` bytes into `journal`; false when it
// is damaged, with `where` saying how and at which byte.
bool readUndoJournal(const JournalBytes& bytes, std::uint64_t size, UndoJournal& journal,
                     std::string& where);

// The journaled marks, in record order, read again an entry at a time from a
// journal that readUndoJournal has accepted.
class MarksReader {
 public:
  MarksReader(const JournalBytes& bytes, const UndoJournal& journal);
  // The next record's marks; nullopt after the last. Raises 75 when the journal is
  // no longer what was checked (it changed beneath the undo).
  std::optional<JournaledMarks> next();

 private:
  int kesmer_;
  std::int64_t userRecords_;
  std::int64_t lastRecord_ = 0;
  JournalEntryReader reader_;
  std::span<const std::uint8_t> marks_;  // what is left of the current marks entry
};

}  // namespace kesmaint
