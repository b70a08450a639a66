#include "reset/undo_journal.h"

#include <algorithm>

#include "reset/door_files.h"

namespace kesmaint {
namespace {

constexpr std::uint8_t kMagic[8] = {'K', 'M', 'U', 'N', 'D', 'O', '0', '2'};
// The version before, which journaled the comments a reset of one removed.
constexpr std::uint8_t kEarlierMagic[8] = {'K', 'M', 'U', 'N', 'D', 'O', '0', '1'};

enum EntryType : std::uint8_t {
  kHeader = 1,
  kMarks = 2,
  kTotals = 3,
  kCommentsReplacement = 5,
  kKeptComments = 6,
  kKeptCommentsCheck = 7,
  kTotalsZeroed = 8,
  kCommentsNotKept = 9,
  kUndoMarksDone = 16,
  kUndoTotalsBefore = 17,
  kUndoTotalsDone = 18,
  kUndoCommentsReplacement = 19,
  kUndoCommentsDone = 20,
  kUndoUsed = 21,
};

// Entry framing: length and type before the payload, checksum after it.
constexpr std::size_t kFrameHead = 5;
constexpr std::size_t kFrameTail = 4;
// Marks are gathered into entries of about this size, which are written without
// waiting for the disk until a flush.
constexpr std::size_t kBlockBytes = 64 * 1024;
// Larger than any entry this program writes: a length beyond it is damage.
constexpr std::uint32_t kMaxPayload = 16 * 1024 * 1024;

void putUint(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putStamp(std::vector<std::uint8_t>& out, const FileStamp& stamp) {
  putUint(out, stamp.device, 8);
  putUint(out, stamp.inode, 8);
}

void putEntry(std::vector<std::uint8_t>& out, std::uint8_t type,
              std::span<const std::uint8_t> payload) {
  putUint(out, payload.size(), 4);
  const std::size_t typeAt = out.size();
  out.push_back(type);
  out.insert(out.end(), payload.begin(), payload.end());
  putUint(out, crc32(std::span(out).subspan(typeAt)), 4);
}

// Reads a payload front to back; running past its end marks it damaged.
class PayloadReader {
 public:
  explicit PayloadReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t uint(int bytes) {
    if (!take(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |=
          std::uint64_t{bytes_[at_ - static_cast<std::size_t>(bytes) + static_cast<std::size_t>(i)]}
          << (8 * i);
    }
    return value;
  }
  std::span<const std::uint8_t> bytes(std::size_t count) {
    if (!take(count)) return {};
    return bytes_.subspan(at_ - count, count);
  }
  FileStamp stamp() {
    FileStamp stamp;
    stamp.device = uint(8);
    stamp.inode = uint(8);
    return stamp;
  }
  bool done() const { return at_ == bytes_.size(); }
  bool ok() const { return ok_; }

 private:
  bool take(std::size_t count) {
    if (!ok_ || bytes_.size() - at_ < count) {
      ok_ = false;
      return false;
    }
    at_ += count;
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

int markWidth(int kesmer) { return kesmer == 0 ? kKesmerSlots : 1; }

// The marks of `user` that a reset of `kesmer` clears.
std::span<const std::uint8_t> clearedMarks(const UserRecord& user, int kesmer) {
  const std::size_t first =
      kesmer == 0 ? UserRecord::kTakenFlagsOffset : UserRecord::takenFlagOffset(kesmer);
  return std::span(user.bytes).subspan(first, static_cast<std::size_t>(markWidth(kesmer)));
}

std::vector<std::uint8_t> totalsPayload(int n,
                                        const std::array<std::int16_t, kJournaledTotals>& values) {
  std::vector<std::uint8_t> payload;
  putUint(payload, static_cast<std::uint64_t>(n), 1);
  for (std::int16_t value : values) putUint(payload, static_cast<std::uint16_t>(value), 2);
  return payload;
}

bool allBlank(std::span<const std::uint8_t> marks) {
  return std::ranges::all_of(marks, [](std::uint8_t m) { return m == UserRecord::kClearedMark; });
}

// Applies one entry to `journal`; false when it makes no sense.
bool applyEntry(UndoJournal& journal, std::uint8_t type, PayloadReader& in) {
  switch (type) {
    case kMarks: {
      const auto width = static_cast<std::size_t>(markWidth(journal.kesmer));
      while (in.ok() && !in.done()) {
        JournaledMarks entry{static_cast<std::int64_t>(in.uint(4)), {}};
        entry.marks.fill(UserRecord::kClearedMark);
        auto marks = in.bytes(width);
        const std::size_t first =
            journal.kesmer == 0 ? 0 : static_cast<std::size_t>(journal.kesmer - 1);
        std::ranges::copy(marks, entry.marks.begin() + static_cast<std::ptrdiff_t>(first));
        journal.marks.push_back(entry);
      }
      return true;
    }
    case kTotals: {
      JournaledTotals totals{static_cast<int>(in.uint(1)), {}};
      for (auto& value : totals.values) value = static_cast<std::int16_t>(in.uint(2));
      if (totals.kesmer < 1 || totals.kesmer > kKesmerSlots) return false;
      // A later entry for the same kesmer: the door changed its totals meanwhile.
      std::erase_if(journal.totals,
                    [&](const JournaledTotals& t) { return t.kesmer == totals.kesmer; });
      journal.totals.push_back(totals);
      return true;
    }
    case kTotalsZeroed: {
      const auto n = static_cast<int>(in.uint(1));
      for (JournaledTotals& totals : journal.totals) {
        if (totals.kesmer == n) totals.zeroed = true;
      }
      return true;
    }
    case kCommentsReplacement:
      journal.commentsReplacement = in.stamp();
      journal.commentsCopied = static_cast<std::int64_t>(in.uint(8));
      return journal.commentsCopied >= 0;
    case kKeptComments:
      journal.keptComments = in.stamp();
      return true;
    case kCommentsNotKept:
      journal.commentsNotKept = true;
      return true;
    case kKeptCommentsCheck:
      journal.keptCommentsLength = in.uint(8);
      return true;
    case kUndoMarksDone:
      journal.marksRestored = true;
      return true;
    case kUndoTotalsBefore: {
      TotalsRecord before;
      auto bytes = in.bytes(kTotalsRecordLength);
      if (in.ok()) std::ranges::copy(bytes, before.bytes.begin());
      journal.totalsBeforeUndo = before;
      return true;
    }
    case kUndoTotalsDone:
      journal.totalsRestored = true;
      return true;
    case kUndoCommentsReplacement:
      journal.commentsUndoReplacement = in.stamp();
      return true;
    case kUndoCommentsDone:
      journal.commentsRestored = true;
      return true;
    case kUndoUsed:
      journal.used = true;
      return true;
    default:
      return false;
  }
}

bool readHeader(UndoJournal& journal, PayloadReader& in) {
  auto magic = in.bytes(sizeof kMagic);
  if (!in.ok() || !std::equal(magic.begin(), magic.end(), std::begin(kMagic))) return false;
  journal.kesmer = static_cast<int>(in.uint(1));
  journal.directory = in.stamp();
  if (in.uint(1) != 0) journal.userFile = in.stamp();
  return journal.kesmer >= 0 && journal.kesmer <= kKesmerSlots;
}

// One entry per record, the last written winning, in record order.
void settleMarks(std::vector<JournaledMarks>& marks) {
  std::ranges::stable_sort(marks, {}, &JournaledMarks::record);
  std::vector<JournaledMarks> settled;
  settled.reserve(marks.size());
  for (const JournaledMarks& entry : marks) {
    if (!settled.empty() && settled.back().record == entry.record) {
      settled.back() = entry;
    } else {
      settled.push_back(entry);
    }
  }
  marks = std::move(settled);
}

}  // namespace

// Eight bytes a step (slicing by eight): the marks of a reset of all run to
// megabytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  static const auto tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
      for (std::size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
    }
    return t;
  }();
  crc = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    crc = tables[7][low & 0xFFu] ^ tables[6][(low >> 8) & 0xFFu] ^
          tables[5][(low >> 16) & 0xFFu] ^ tables[4][low >> 24] ^ tables[3][p[4]] ^
          tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = tables[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

bool isEarlierJournal(std::span<const std::uint8_t> bytes) {
  // The header entry's payload starts after its length and type.
  const auto magic = bytes.subspan(std::min(bytes.size(), kFrameHead));
  return magic.size() >= sizeof kEarlierMagic &&
         std::equal(std::begin(kEarlierMagic), std::end(kEarlierMagic), magic.begin());
}

bool parseUndoJournal(std::span<const std::uint8_t> bytes, UndoJournal& journal,
                      std::string& where) {
  std::span<const std::uint8_t> rest(bytes);
  bool first = true;
  while (rest.size() >= kFrameHead + kFrameTail) {
    PayloadReader frame(rest);
    const auto length = static_cast<std::uint32_t>(frame.uint(4));
    if (length > kMaxPayload) {
      where = "an entry of impossible length at byte " + std::to_string(bytes.size() - rest.size());
      return false;
    }
    const std::size_t entrySize = kFrameHead + length + kFrameTail;
    if (rest.size() < entrySize) break;  // cut short at the end: never finished
    auto checked = rest.subspan(4, 1 + length);
    PayloadReader tail(rest.subspan(kFrameHead + length, kFrameTail));
    const std::uint8_t type = rest[4];
    PayloadReader payload(rest.subspan(kFrameHead, length));
    const std::size_t offset = bytes.size() - rest.size();
    if (crc32(checked) != static_cast<std::uint32_t>(tail.uint(4))) {
      where = "a checksum that fails at byte " + std::to_string(offset);
      return false;
    }
    const bool understood = first ? type == kHeader && readHeader(journal, payload)
                                  : applyEntry(journal, type, payload);
    if (!understood || !payload.ok() || !payload.done()) {
      where = "an entry that makes no sense at byte " + std::to_string(offset);
      return false;
    }
    first = false;
    rest = rest.subspan(entrySize);
  }
  if (first) {
    where = "no header";
    return false;
  }
  journal.wholeLength = bytes.size() - rest.size();
  settleMarks(journal.marks);
  return true;
}

std::array<std::int16_t, kJournaledTotals> totalsOf(const TotalsRecord& totals, int n) {
  std::array<std::int16_t, kJournaledTotals> values{};
  for (int i = 1; i <= TotalsRecord::kLastTally; ++i) {
    values[static_cast<std::size_t>(i - 1)] = totals.tally(n, i);
  }
  values.back() = totals.kesmerCounter(n);
  return values;
}

void ResetJournal::beforeFirstWrite(FileTable& files, int file) {
  const int kesmer = kesmer_;
  previous_.push_back(files.removeFileHeldOpen(kJournalFileName));
  // Left by the reset before; the journal that spoke of it is gone.
  previous_.push_back(files.removeFileHeldOpen(kKeptCommentsFileName));
  file_.emplace(files.createJournal(kJournalFileName));
  std::vector<std::uint8_t> header(std::begin(kMagic), std::end(kMagic));
  putUint(header, static_cast<std::uint64_t>(kesmer), 1);
  putStamp(header, files.doorStamp());
  putUint(header, 1, 1);
  putStamp(header, files.stampOfOpenFile(file));
  putEntry(buffer_, kHeader, header);

  // The totals as they are now, read without a lock; a missing file
  // is not made here.
  if (files.stampOfFile(kTotalsFileName)) {
    constexpr int kTotalsFile = 2;
    totals_.emplace();
    files.openRecordFile(kTotalsFileName, kTotalsFile, kTotalsRecordLength);
    files.readRecord(kTotalsFile, 1, totals_->bytes);
    files.closeFile(kTotalsFile);
    for (int n = 1; n <= kKesmerSlots; ++n) {
      const auto values = totalsOf(*totals_, n);
      const bool anyValue = std::ranges::any_of(values, [](std::int16_t v) { return v != 0; });
      if ((kesmer == 0 || kesmer == n) && anyValue) {
        putEntry(buffer_, kTotals, totalsPayload(n, values));
      }
    }
  }
  if (kesmer == 0) {
    comments_ = files.stampOfFile(kCommentsFileName);
    if (comments_) {
      std::vector<std::uint8_t> payload;
      putStamp(payload, *comments_);
      putEntry(buffer_, kKeptComments, payload);
    }
  }
  flush();
}

// Closes the gathered block of marks into one entry; the entries go to the file once
// they fill a block, or at the next flush.
void ResetJournal::closeMarkBlock() {
  if (markBlock_.empty()) return;
  putEntry(buffer_, kMarks, markBlock_);
  markBlock_.clear();
  if (buffer_.size() >= kBlockBytes) {
    file_->append(buffer_);
    buffer_.clear();
  }
}

void ResetJournal::appendNow(std::uint8_t type, std::span<const std::uint8_t> payload) {
  putEntry(buffer_, type, payload);
  flush();
}

// Written, not forced to disk: once write(2) has returned, the entry outlives this
// program however it ends (killed, a full disk or a failed write later), and a
// write the disk cannot take stops the reset before the change it announces.
// Forcing each entry to disk would also survive a power failure, at the cost of a
// wait for the disk before every run of records.
void ResetJournal::flush() {
  closeMarkBlock();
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

void ResetJournal::beforeRunWrite() {
  // The marks on disk before the records they were cleared from: a crash must not
  // keep a record's change and lose what it changed. What was written before them
  // (the header) goes with them. Records with no marks to note change nothing, and
  // need no wait for the disk.
  if (markBlock_.empty()) return;
  flush();
  file_->syncData();
}

void ResetJournal::beforeTotalsWrite(int n, const TotalsRecord& old) {
  const auto values = totalsOf(old, n);
  // As journaled up front (a missing file counts as zeros): nothing to wait for.
  if (values == totalsOf(totals_.value_or(TotalsRecord{}), n)) return;
  putEntry(buffer_, kTotals, totalsPayload(n, values));
  flush();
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
    std::vector<std::uint8_t> payload;
    putStamp(payload, comments);
    putEntry(buffer_, kKeptComments, payload);
    flush();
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
  std::vector<std::uint8_t> payload;
  putStamp(payload, files.stampOfOpenFile(copy));
  putUint(payload, static_cast<std::uint64_t>(copied), 8);
  appendNow(kCommentsReplacement, payload);
}

void ResetJournal::beforeCommentsDeleted(FileTable& files) {
  const std::optional<FileStamp> comments = files.stampOfFile(kCommentsFileName);
  if (comments) keepComments(files, *comments);
}

void ResetJournal::afterCommentsKept(FileTable& files) {
  if (!keptComments_) return;
  const std::optional<FileStamp> kept = files.stampOfFile(kKeptCommentsFileName);
  if (!kept) return;  // taken away at once: the undo will say it is missing
  std::vector<std::uint8_t> payload;
  putUint(payload, kept->size, 8);
  // Not waited for: without it the undo takes the kept file unchecked.
  appendNow(kKeptCommentsCheck, payload);
}

UndoProgress::UndoProgress(JournalFile file, const UndoJournal& journal) : file_(std::move(file)) {
  file_.cutTo(journal.wholeLength);
}

void UndoProgress::add(std::uint8_t type, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> entry;
  putEntry(entry, type, payload);
  file_.append(entry);
  file_.sync();
}

void UndoProgress::marksRestored() { add(kUndoMarksDone, {}); }

void UndoProgress::beforeTotalsWrite(const TotalsRecord& current) {
  add(kUndoTotalsBefore, current.bytes);
}

void UndoProgress::totalsRestored() { add(kUndoTotalsDone, {}); }

void UndoProgress::beforeCommentsReplaced(const FileStamp& replacement) {
  std::vector<std::uint8_t> payload;
  putStamp(payload, replacement);
  add(kUndoCommentsReplacement, payload);
}

void UndoProgress::commentsRestored() { add(kUndoCommentsDone, {}); }

void UndoProgress::used() { add(kUndoUsed, {}); }

}  // namespace kesmaint
