#include "journal/journal_writer.h"

#include <algorithm>

#include "files/door_file_names.h"

namespace kesmaint {
namespace {

using namespace journal;

// Marks are gathered into entries, one per run, which are written without waiting
// for the disk until they fill about this much or a flush comes.
constexpr std::size_t kBlockBytes = std::size_t{64} * 1024;

std::vector<std::uint8_t> inodePayload(const FileStamp& stamp) {
  std::vector<std::uint8_t> payload;
  putUint(payload, stamp.inode, 8);
  return payload;
}

// The marks of `user` that a reset of `kesmer` clears.
std::span<const std::uint8_t> clearedMarks(const UserRecord& user, int kesmer) {
  const std::size_t first =
      kesmer == 0 ? UserRecord::kTakenFlagsOffset : UserRecord::takenFlagOffset(kesmer);
  return std::span(user.bytes).subspan(first, markWidth(kesmer));
}

std::vector<std::uint8_t> totalsPayload(int n, const TotalsValues& values) {
  std::vector<std::uint8_t> payload;
  putUint(payload, static_cast<std::uint64_t>(n), 1);
  for (std::int16_t value : values) putUint(payload, static_cast<std::uint16_t>(value), 2);
  return payload;
}

bool allBlank(std::span<const std::uint8_t> marks) {
  return std::ranges::all_of(marks, [](std::uint8_t m) { return m == UserRecord::kClearedMark; });
}

}  // namespace

void ResetJournal::beforeFirstWrite(FileTable& files, int userFile, int spareFile) {
  const int kesmer = kesmer_;
  previous_.push_back(files.removeFileHeldOpen(kJournalFileName));
  // Left by the reset before; the journal that spoke of it is gone.
  previous_.push_back(files.removeFileHeldOpen(kKeptCommentsFileName));
  file_.emplace(files.createJournal(kJournalFileName, userFile));
  std::vector<std::uint8_t> header(kMagic.begin(), kMagic.end());
  putUint(header, static_cast<std::uint64_t>(kesmer), 1);
  putUint(header, files.doorStamp().inode, 8);
  putUint(header, files.stampOfOpenFile(userFile).inode, 8);
  putUint(header, static_cast<std::uint64_t>(files.recordCount(userFile)), 8);
  appendJournalEntry(buffer_, kHeader, header);

  // The totals as they are now, read without a lock; a missing file
  // is not made here.
  if (files.stampOfFile(kTotalsFileName)) {
    totals_.emplace();
    files.openRecordFile(kTotalsFileName, spareFile, kTotalsRecordLength);
    files.readRecord(spareFile, 1, totals_->bytes);
    files.closeFile(spareFile);
    for (int n = 1; n <= kKesmerSlots; ++n) {
      const auto values = totalsOf(*totals_, n);
      const bool anyValue = std::ranges::any_of(values, [](std::int16_t v) { return v != 0; });
      if ((kesmer == 0 || kesmer == n) && anyValue) {
        appendJournalEntry(buffer_, kTotals, totalsPayload(n, values));
      }
    }
  }
  if (kesmer == 0) {
    comments_ = files.stampOfFile(kCommentsFileName);
    if (comments_) appendJournalEntry(buffer_, kKeptComments, inodePayload(*comments_));
  }
  flush();
  undurable_ = true;
}

// Closes the gathered block of marks into one entry; the entries go to the file once
// they fill a block, or at the next flush.
void ResetJournal::closeMarkBlock() {
  if (markBlock_.empty()) return;
  appendJournalEntry(buffer_, kMarks, markBlock_);
  markBlock_.clear();
  if (buffer_.size() >= kBlockBytes) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): beforeFirstWrite, called first, opens it
    file_->append(buffer_);
    buffer_.clear();
  }
}

void ResetJournal::appendNow(std::uint8_t type, std::span<const std::uint8_t> payload) {
  appendJournalEntry(buffer_, type, payload);
  flush();
}

// Written, not forced to disk: once write(2) has returned, the entry outlives this
// program however it ends (killed, a full disk or a failed write later), and a
// write the disk cannot take stops the reset before the change it announces. What
// must also outlive a power failure waits for the disk in makeDurable, once before
// each change it covers: a batch of records, a totals write, the comments file's
// loss of its name.
void ResetJournal::flush() {
  closeMarkBlock();
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): beforeFirstWrite, called first, opens it
  if (!buffer_.empty()) file_->append(buffer_);
  buffer_.clear();
}

void ResetJournal::beforeWrite(std::int64_t record, const UserRecord& old) {
  auto marks = clearedMarks(old, kesmer_);
  if (allBlank(marks)) return;
  // Sized once and filled in place: this runs for every record of the file.
  const std::size_t at = markBlock_.size();
  markBlock_.resize(at + 4 + marks.size());
  for (std::size_t i = 0; i < 4; ++i) {
    markBlock_[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(record) >> (8 * i));
  }
  std::ranges::copy(marks, markBlock_.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// The entries that announce a change on disk before it is made: a crash must not
// keep a change and lose what it changed. Notes that only say a change was made
// need not wait: lost, they leave the undo to find out for itself.
void ResetJournal::makeDurable() {
  flush();
  if (!undurable_) return;
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): beforeFirstWrite, called first, opens it
  file_->syncData();
  undurable_ = false;
}

void ResetJournal::beforeRunWrite() {
  // Records with no marks to note change nothing, and need no wait for the disk;
  // the header goes with the first marks.
  if (markBlock_.empty()) return;
  undurable_ = true;
  makeDurable();
}

void ResetJournal::beforeTotalsWrite(int n, const TotalsRecord& old) {
  const auto values = totalsOf(old, n);
  // As journaled up front (a missing file counts as zeros): nothing to wait for.
  if (values != totalsOf(totals_.value_or(TotalsRecord{}), n)) {
    appendJournalEntry(buffer_, kTotals, totalsPayload(n, values));
    undurable_ = true;
  }
  makeDurable();
}

void ResetJournal::afterTotalsWrite(int n) {
  // Written at once but not waited for: it only tells the undo that the zeros were
  // written; without it the undo takes zeros it finds as the proof.
  std::vector<std::uint8_t> payload;
  putUint(payload, static_cast<std::uint64_t>(n), 1);
  appendNow(kTotalsZeroed, payload);
}

void ResetJournal::keepComments(FileTable& files, const FileStamp& comments) {
  if (!comments_ || !comments_->sameFile(comments)) {
    appendJournalEntry(buffer_, kKeptComments, inodePayload(comments));
    flush();
    undurable_ = true;
  }
  if (!files.linkFile(kCommentsFileName, kKeptCommentsFileName)) {
    // The reset goes on without it, the comments going as they would without an
    // undo; the undo says that it cannot bring them back.
    appendNow(kCommentsNotKept, {});
    return;
  }
  keptComments_ = true;
}

void ResetJournal::beforeCommentsReplaced(FileTable& files, int comments, int copy,
                                          std::int64_t copied) {
  keepComments(files, files.stampOfOpenFile(comments));
  std::vector<std::uint8_t> payload = inodePayload(files.stampOfOpenFile(copy));
  putUint(payload, static_cast<std::uint64_t>(copied), 8);
  appendJournalEntry(buffer_, kCommentsReplacement, payload);
  undurable_ = true;
  makeDurable();
}

void ResetJournal::beforeCommentsDeleted(FileTable& files) {
  const std::optional<FileStamp> comments = files.stampOfFile(kCommentsFileName);
  if (comments) keepComments(files, *comments);
  makeDurable();
}

void ResetJournal::afterCommentsKept(FileTable& files) {
  if (!keptComments_) return;
  const std::optional<FileStamp> kept = files.stampOfFile(kKeptCommentsFileName);
  if (!kept) return;  // taken away at once: the undo will say it is missing
  std::vector<std::uint8_t> payload;
  putUint(payload, kept->size, 8);
  // Not waited for: without it the undo takes the kept file unchecked.
  appendNow(kKeptCommentsLength, payload);
}

UndoProgress::UndoProgress(JournalFile& file, const UndoJournal& journal) : file_(file) {
  file_.cutTo(journal.wholeLength);
}

void UndoProgress::add(std::uint8_t type, std::span<const std::uint8_t> payload, Wait wait) {
  std::vector<std::uint8_t> entry;
  appendJournalEntry(entry, type, payload);
  file_.append(entry);
  if (wait == Wait::kForDisk) file_.sync();
}

void UndoProgress::marksRestored() { add(kUndoMarksDone, {}, Wait::kNo); }

void UndoProgress::beforeTotalsWrite(const TotalsRecord& current) {
  add(kUndoTotalsBefore, current.bytes, Wait::kForDisk);
}

void UndoProgress::totalsRestored() { add(kUndoTotalsDone, {}, Wait::kNo); }

void UndoProgress::beforeKeptFileGrows(std::uint64_t length) {
  std::vector<std::uint8_t> payload;
  putUint(payload, length, 8);
  add(kUndoKeptLength, payload, Wait::kForDisk);
}

void UndoProgress::beforeCommentsReplaced(const FileStamp& replacement) {
  add(kUndoCommentsReplacement, inodePayload(replacement), Wait::kForDisk);
}

void UndoProgress::commentsRestored() { add(kUndoCommentsDone, {}, Wait::kNo); }

void UndoProgress::used() { add(kUndoUsed, {}, Wait::kNo); }

}  // namespace kesmaint
