/*
 * Reads and writes the undo journal's framed entries, and checks them against the order a reset
 * writes them. appendJournalEntry frames a payload with a head check and an entry check.
 * JournalEntryReader walks a journal an entry at a time through a JournalBytes callback, verifying
 * both checks and each type's length, and telling a torn end from damage. readUndoJournal hands
 * the header to takeHeader and every later entry to an EntryChecker, which enforces stage order
 * and fills one UndoJournal. MarksReader then walks the same bytes again, only up to the accepted
 * wholeLength, handing out the marks record by record.
 */
#include "journal/journal_format.h"

#include <algorithm>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

using namespace journal;

// The versions before, framed without a head check: their magic follows a 4-byte
// length and a type.
constexpr std::size_t kEarlierMagicAt = 5;
// isEarlierJournal compares these at byte 5, so such a file is named as an earlier version instead
// of being reported as damage.
constexpr std::array<std::array<std::uint8_t, 8>, 2> kEarlierMagics = {{
    {'K', 'M', 'U', 'N', 'D', 'O', '0', '1'},
    {'K', 'M', 'U', 'N', 'D', 'O', '0', '2'},
}};

// 8 bytes of magic, 1 of kesmer and three 8-byte integers: 8 + 1 + 24 = 33.
constexpr std::size_t kHeaderBytes = 33;
// A kesmer byte, then two bytes for each journaled total: with tallies 1 to 250 and the counter, 1
// + 2 × 251 = 503.
constexpr std::size_t kTotalsBytes = 1 + 2 * kJournaledTotals;
constexpr std::size_t kRecordNumberBytes = 4;

// Little-endian, `count` bytes from `at`; {0x34, 0x12} with count 2 gives 0x1234. There is no
// bounds check here: callers rely on the framing's length checks.
std::uint64_t getUint(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    value |= std::uint64_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
  }
  return value;
}

// The payload length each type has; 0 for the marks, whose length varies.
std::optional<std::size_t> fixedPayload(std::uint8_t type) {
  // nullopt marks a type no reset or undo writes, which next() treats as damage.
  switch (type) {
    case kHeader: return kHeaderBytes;
    case kMarks: return 0;
    case kTotals: return kTotalsBytes;
    case kCommentsReplacement: return 16;
    case kKeptComments:
    case kKeptCommentsLength:
    case kUndoKeptLength:
    case kUndoCommentsReplacement: return 8;
    case kTotalsZeroed: return 1;
    case kCommentsNotKept:
    case kUndoMarksDone:
    case kUndoTotalsDone:
    case kUndoCommentsDone:
    case kUndoUsed: return 0;
    case kUndoTotalsBefore: return kTotalsRecordLength;
    default: return std::nullopt;
  }
}

// Marks are the one type whose length is not fixed by the framing; takeMarks checks it as a
// multiple of a record's step instead.
bool hasFixedPayload(std::uint8_t type) { return type != kMarks; }

// Where an entry may stand: a reset's entries come in these stages, an undo's
// after them, each no earlier than the one before.
enum Stage : int {
  kStageUpFront = 1,  // totals, and the comments file a reset of all keeps
  kStageMarks = 2,
  kStageTotals = 3,
  kStageKept = 40,
  kStageNotKept = 41,
  kStageReplaced = 42,
  kStageKeptLength = 43,
  // Undo types 16 to 22 map to stages 50 to 56, so they must come in rising type order, though any
  // one may repeat.
  kStageUndo = 50,  // + (type - kUndoMarksDone)
};

// The kesmer must be 1 to kKesmerSlots and, in a reset of one, exactly the header's kesmer.
bool validKesmer(const UndoJournal& journal, int n) {
  return n >= 1 && n <= kKesmerSlots && (journal.kesmer == 0 || journal.kesmer == n);
}

// Also true for an empty span; takeMarks never passes one, since width is at least 1.
bool blank(std::span<const std::uint8_t> marks) {
  return std::ranges::all_of(marks, [](std::uint8_t m) { return m == UserRecord::kClearedMark; });
}

// Checks and takes in the entries after the header, in a reset's order.
class EntryChecker {
 public:
  // Keeps a reference to the journal it fills; stage_ starts at kStageUpFront, just after the
  // header.
  explicit EntryChecker(UndoJournal& journal) : journal_(journal) {}

  // Empty when the entry fits; otherwise what is wrong with it.
  std::string take(std::uint8_t type, std::span<const std::uint8_t> payload) {
    switch (type) {
      case kHeader: return "a second header";
      case kTotals: {
        // Totals seen before any marks stay up front; later ones take stage 3 and must precede the
        // kept comments. zeroed_ >= n refuses totals of a kesmer whose zeros, or a later kesmer's,
        // were already noted.
        if (!moveTo(stage_ <= kStageUpFront ? kStageUpFront : kStageTotals)) return kOrder;
        const int n = payload[0];
        if (!validKesmer(journal_, n)) return "totals of a kesmer the reset did not clear";
        if (zeroed_ >= n) return kOrder;
        JournaledTotals totals{n, {}};
        for (std::size_t i = 0; i < totals.values.size(); ++i) {
          totals.values[i] = static_cast<std::int16_t>(getUint(payload, 1 + 2 * i, 2));
        }
        // A second totals entry for a kesmer replaces the first in place, so the vector keeps the
        // order first journaled while the last values win.
        auto same = std::ranges::find(journal_.totals, n, &JournaledTotals::kesmer);
        if (same != journal_.totals.end()) {
          *same = totals;
        } else {
          journal_.totals.push_back(totals);
        }
        return {};
      }
      case kKeptComments:
        // Only in a reset of all, before any marks and only once, may the kept comments come up
        // front; any other appearance takes stage 40 and may occur once.
        if (stage_ <= kStageUpFront && journal_.kesmer == 0 && !journal_.keptCommentsInode) {
          stage_ = kStageUpFront;
        } else if (!moveTo(kStageKept) || keptLate_) {
          return kOrder;
        } else {
          keptLate_ = true;
        }
        journal_.keptCommentsInode = getUint(payload, 0, 8);
        return {};
      case kMarks: return takeMarks(payload);
      case kTotalsZeroed: {
        if (!moveTo(kStageTotals)) return kOrder;
        const int n = payload[0];
        if (!validKesmer(journal_, n)) return "zeros of a kesmer the reset did not clear";
        // Zeros must come in strictly rising kesmer order: zeros of 3 after zeros of 5 are
        // refused.
        if (n <= zeroed_) return kOrder;
        zeroed_ = n;
        // A kesmer with no totals entry, because its totals were all zero up front, has nothing to
        // flag.
        for (JournaledTotals& totals : journal_.totals) {
          if (totals.kesmer == n) totals.zeroed = true;
        }
        return {};
      }
      case kCommentsNotKept:
        if (!moveTo(kStageNotKept) || journal_.commentsNotKept) return kOrder;
        journal_.commentsNotKept = true;
        return {};
      case kCommentsReplacement: {
        if (journal_.kesmer == 0) return "a replaced comments file in a reset of all";
        if (!moveTo(kStageReplaced) || journal_.commentsReplacementInode) return kOrder;
        journal_.commentsReplacementInode = getUint(payload, 0, 8);
        const std::uint64_t copied = getUint(payload, 8, 8);
        // The real bound is the replacement's length, checked against the file.
        if (copied > static_cast<std::uint64_t>(INT64_MAX) / kCommentRecordLength) {
          return "a count of copied comments no file can hold";
        }
        journal_.commentsCopied = static_cast<std::int64_t>(copied);
        return {};
      }
      case kKeptCommentsLength:
        // A length needs a kept file and no "not kept" entry before it, and is taken once only.
        if (!moveTo(kStageKeptLength) || journal_.keptCommentsLength ||
            !journal_.keptCommentsInode || journal_.commentsNotKept) {
          return kOrder;
        }
        journal_.keptCommentsLength = getUint(payload, 0, 8);
        return {};
      default: return takeUndoEntry(type, payload);
    }
  }

 private:
  static constexpr const char* kOrder = "an entry out of the order a reset writes";

  // The same stage may come again, so runs of marks entries or repeated undo entries pass; a lower
  // stage is refused.
  bool moveTo(int stage) {
    if (stage < stage_) return false;
    stage_ = stage;
    return true;
  }

  std::string takeMarks(std::span<const std::uint8_t> payload) {
    if (!moveTo(kStageMarks)) return kOrder;
    // A reset of all takes 4 + 10 = 14 bytes a record; a reset of one takes 4 + 1 = 5, so a
    // 10-byte payload holds two records.
    const std::size_t width = markWidth(journal_.kesmer);
    const std::size_t step = kRecordNumberBytes + width;
    if (payload.empty() || payload.size() % step != 0) return "marks of a length no reset writes";
    for (std::size_t at = 0; at < payload.size(); at += step) {
      const auto record = static_cast<std::int64_t>(getUint(payload, at, 4));
      if (record < 1 || record > journal_.userRecords) {
        return "marks of a record the user file did not have";
      }
      // lastRecord_ persists across entries, so record numbers rise over the whole journal, not
      // only within one entry.
      if (record <= lastRecord_) return "marks out of record order";
      if (blank(payload.subspan(at + kRecordNumberBytes, width))) return "marks that are all blank";
      lastRecord_ = record;
      ++journal_.markedRecords;
    }
    return {};
  }

  std::string takeUndoEntry(std::uint8_t type, std::span<const std::uint8_t> payload) {
    // Only undo types arrive here, since the framing refuses unknown types, so type -
    // kUndoMarksDone runs from 0 to 6.
    if (!moveTo(kStageUndo + (type - kUndoMarksDone))) return kOrder;
    switch (type) {
      case kUndoMarksDone: journal_.marksRestored = true; break;
      case kUndoTotalsBefore: {
        TotalsRecord before;
        // The framing has fixed this payload at kTotalsRecordLength bytes, the size the copy
        // fills.
        std::ranges::copy(payload, before.bytes.begin());
        journal_.totalsBeforeUndo = before;
        break;
      }
      case kUndoTotalsDone: journal_.totalsRestored = true; break;
      case kUndoKeptLength: journal_.keptLengthBeforeUndo = getUint(payload, 0, 8); break;
      case kUndoCommentsReplacement:
        journal_.commentsUndoReplacementInode = getUint(payload, 0, 8);
        break;
      case kUndoCommentsDone: journal_.commentsRestored = true; break;
      case kUndoUsed: journal_.used = true; break;
      default: break;  // no other type gets past the framing
    }
    return {};
  }

  UndoJournal& journal_;
  int stage_ = kStageUpFront;
  int zeroed_ = 0;  // the last kesmer whose zeros were noted
  bool keptLate_ = false;
  std::int64_t lastRecord_ = 0;
};

std::string takeHeader(UndoJournal& journal, std::span<const std::uint8_t> payload) {
  // The framing already held the payload at 33 bytes, so every read below stays in range.
  if (!std::equal(kMagic.begin(), kMagic.end(), payload.begin())) return "no journal header";
  journal.kesmer = payload[8];
  journal.directoryInode = getUint(payload, 9, 8);
  journal.userFileInode = getUint(payload, 17, 8);
  const std::uint64_t records = getUint(payload, 25, 8);
  // The byte is unsigned, so only the upper bound needs a check; 0 means every kesmer.
  if (journal.kesmer > kKesmerSlots) return "a header naming no kesmer";
  // Record numbers are journaled in 4 bytes.
  if (records > UINT32_MAX) return "a header with more user records than a reset journals";
  journal.userRecords = static_cast<std::int64_t>(records);
  return {};
}

}  // namespace

// Low byte first: 0x1234 in 2 bytes appends 0x34 then 0x12; any higher bytes of `value` beyond
// `bytes` are dropped.
void putUint(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::size_t markWidth(int kesmer) { return kesmer == 0 ? kKesmerSlots : 1; }

// Eight bytes a step (slicing by eight): the marks of a reset of all run to
// megabytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // Built once, on the first call. t[0] is the byte-at-a-time table, and t[s] gives a byte's
  // effect after s further bytes, so eight lookups fold in eight bytes at once.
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
  // Inverting on entry and exit turns the default 0 into the standard initial value, and lets an
  // earlier result be passed back in to continue over more bytes.
  crc = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    // The first four bytes are loaded little-endian and XORed into the register, because the
    // reflected CRC consumes the lowest byte first; the last four only index their tables.
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    crc = tables[7][low & 0xFFu] ^ tables[6][(low >> 8) & 0xFFu] ^
          tables[5][(low >> 16) & 0xFFu] ^ tables[4][low >> 24] ^ tables[3][p[4]] ^
          tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
  }
  // Up to seven trailing bytes are folded in one at a time.
  for (; n > 0; --n, ++p) crc = tables[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

void appendJournalEntry(std::vector<std::uint8_t>& out, std::uint8_t type,
                        std::span<const std::uint8_t> payload) {
  // out may already hold earlier entries, so both checks cover only the bytes from start.
  const std::size_t start = out.size();
  putUint(out, payload.size(), 4);
  out.push_back(type);
  // The head check covers the length and type just written; the entry check then covers those
  // bytes, the head check itself and the payload.
  putUint(out, crc32(std::span(out).subspan(start, 5)), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  putUint(out, crc32(std::span(out).subspan(start)), 4);
}

std::uint64_t maxJournalBytes(std::int64_t userRecords) {
  // Per record: its number and ten marks, and its share of the entries' framing;
  // doubled, since the file may have lost records since the reset. Then the header,
  // the totals twice over, the comments' entries and the undo's own.
  constexpr std::uint64_t kPerRecord = 2 * (kRecordNumberBytes + kKesmerSlots + 1);
  constexpr std::uint64_t kFixed = std::uint64_t{1024} * 1024;
  return kFixed + kPerRecord * static_cast<std::uint64_t>(std::max<std::int64_t>(userRecords, 0));
}

bool isEarlierJournal(std::span<const std::uint8_t> start) {
  // Needs 13 bytes: 5 of the old framing and 8 of magic.
  if (start.size() < kEarlierMagicAt + 8) return false;
  const auto magic = start.subspan(kEarlierMagicAt, 8);
  return std::ranges::any_of(kEarlierMagics, [&](const auto& earlier) {
    return std::ranges::equal(earlier, magic);
  });
}

TotalsValues totalsOf(const TotalsRecord& totals, int n) {
  TotalsValues values{};
  // Tally i lands at index i - 1, and the kesmerCounter takes the last slot.
  for (int i = 1; i <= TotalsRecord::kLastTally; ++i) {
    values[static_cast<std::size_t>(i - 1)] = totals.tally(n, i);
  }
  values.back() = totals.kesmerCounter(n);
  return values;
}

JournalEntryReader::Step JournalEntryReader::next(std::string& where) {
  // start_ serves error messages and start(). offset_ moves only past a whole, checked entry, so
  // on kEnd, end() stays at the last whole entry.
  start_ = offset_;
  // Fewer bytes than a head at the end: a write that never finished.
  if (size_ - offset_ < kHeadBytes) return Step::kEnd;
  std::array<std::uint8_t, kHeadBytes> head{};
  if (!read(offset_, head)) return damaged(where, "the file changed while it was read");
  const auto length = static_cast<std::uint32_t>(getUint(head, 0, 4));
  type_ = head[4];
  if (crc32(std::span(head).first(5)) != getUint(head, 5, 4)) {
    // A file grown but never written reads as zeros: when every remaining byte is zero, the failed
    // head is taken as the end rather than as damage.
    if (onlyZerosFrom(offset_)) return Step::kEnd;
    return damaged(where, "an entry head that fails its check");
  }
  const std::optional<std::size_t> fixed = fixedPayload(type_);
  // Type and length are checked before the payload is read, so a bad length never sizes entry_
  // beyond kMaxPayload.
  if (!fixed || length > kMaxPayload || (hasFixedPayload(type_) && length != *fixed)) {
    return damaged(where, "an entry of a type or length no reset writes");
  }
  const std::uint64_t whole = kHeadBytes + std::uint64_t{length} + kTailBytes;
  // A head that checks but whose entry runs past the end is a torn write, and is left out.
  if (size_ - offset_ < whole) return Step::kEnd;  // cut short: never finished
  entry_.resize(static_cast<std::size_t>(whole));
  std::ranges::copy(head, entry_.begin());
  if (!read(offset_ + kHeadBytes, std::span(entry_).subspan(kHeadBytes))) {
    return damaged(where, "the file changed while it was read");
  }
  if (crc32(std::span(entry_).first(kHeadBytes + length)) !=
      getUint(entry_, kHeadBytes + length, 4)) {
    return damaged(where, "an entry that fails its check");
  }
  offset_ += whole;
  return Step::kEntry;
}

std::span<const std::uint8_t> JournalEntryReader::payload() const {
  // Valid only until the next call to next(), which resizes and overwrites entry_.
  return std::span(entry_).subspan(kHeadBytes, entry_.size() - kHeadBytes - kTailBytes);
}

bool JournalEntryReader::read(std::uint64_t at, std::span<std::uint8_t> into) const {
  // A short read means the file shrank after its size was taken.
  return bytes_(at, into) == into.size();
}

bool JournalEntryReader::onlyZerosFrom(std::uint64_t at) const {
  // Reading one 4096-byte block at a time keeps memory fixed however long the tail is.
  std::array<std::uint8_t, 4096> block{};
  while (at < size_) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size_ - at));
    const std::span<std::uint8_t> part = std::span(block).first(count);
    if (!read(at, part) || !std::ranges::all_of(part, [](std::uint8_t b) { return b == 0; })) {
      return false;
    }
    at += count;
  }
  return true;
}

JournalEntryReader::Step JournalEntryReader::damaged(std::string& where,
                                                     const std::string& what) const {
  where = what + " at byte " + std::to_string(start_);
  return Step::kDamaged;
}

bool readUndoJournal(const JournalBytes& bytes, std::uint64_t size, UndoJournal& journal,
                     std::string& where) {
  // Cleared first, so no field of an earlier journal survives a refusal.
  journal = UndoJournal{};
  using Step = JournalEntryReader::Step;
  JournalEntryReader reader(bytes, size);
  Step step = reader.next(where);
  if (step == Step::kDamaged) return false;
  // Both an empty file and one whose first entry is not a header count as having no header.
  if (step == Step::kEnd || reader.type() != kHeader) {
    where = "no journal header";
    return false;
  }
  if (std::string problem = takeHeader(journal, reader.payload()); !problem.empty()) {
    where = problem;
    return false;
  }
  EntryChecker checker(journal);
  while ((step = reader.next(where)) == Step::kEntry) {
    if (std::string problem = checker.take(reader.type(), reader.payload()); !problem.empty()) {
      where = problem + " at byte " + std::to_string(reader.start());
      return false;
    }
  }
  if (step == Step::kDamaged) return false;
  // This length excludes a torn end, so MarksReader reads no further than what was checked.
  journal.wholeLength = reader.end();
  return true;
}

MarksReader::MarksReader(const JournalBytes& bytes, const UndoJournal& journal)
    : kesmer_(journal.kesmer), userRecords_(journal.userRecords), reader_(bytes, journal.wholeLength) {}

std::optional<JournaledMarks> MarksReader::next() {
  const std::size_t width = markWidth(kesmer_);
  // Non-marks entries are skipped. marks_ points into reader_'s buffer, which stays intact because
  // next() is called only once marks_ is spent; accepted marks entries are never empty.
  while (marks_.empty()) {
    std::string where;
    switch (reader_.next(where)) {
      case JournalEntryReader::Step::kEnd: return std::nullopt;
      case JournalEntryReader::Step::kDamaged: raiseError(err::kPathFileAccessError);
      case JournalEntryReader::Step::kEntry:
        if (reader_.type() == kMarks) marks_ = reader_.payload();
        break;
    }
  }
  JournaledMarks entry{static_cast<std::int64_t>(getUint(marks_, 0, 4)), {}};
  // Checked again because the bytes are read anew and may have changed since readUndoJournal.
  if (entry.record <= lastRecord_ || entry.record > userRecords_) {
    raiseError(err::kPathFileAccessError);
  }
  lastRecord_ = entry.record;
  entry.marks.fill(UserRecord::kClearedMark);
  // A reset of all copies 10 marks from index 0. A reset of one copies its byte to index kesmer -
  // 1, so kesmer 2 goes to marks[1] and the rest stay cleared.
  const auto first = static_cast<std::ptrdiff_t>(kesmer_ == 0 ? 0 : kesmer_ - 1);
  std::ranges::copy(marks_.subspan(kRecordNumberBytes, width), entry.marks.begin() + first);
  marks_ = marks_.subspan(kRecordNumberBytes + width);
  return entry;
}

}  // namespace kesmaint
