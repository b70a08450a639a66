/*
 * Tests the journal format end to end: entry lists are framed with appendJournalEntry, read back
 * through an in-memory JournalBytes, and the result is checked. A reset of kesmer 2 serves as the
 * base journal. One test confirms its fields and marks read back, one cuts or pads its end, one
 * spoils it in each way a reset never writes and expects refusal, and one bounds maxJournalBytes.
 */
#include "journal/journal_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kesmaint {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace journal;

// Bytes 9 to 24, both inodes, are set to 7; userRecords becomes the low byte of the 8-byte count
// at byte 25, and the rest stays zero.
Bytes header(int kesmer, std::uint8_t userRecords) {
  Bytes payload(kMagic.begin(), kMagic.end());
  payload.push_back(static_cast<std::uint8_t>(kesmer));
  payload.resize(25, 7);  // the inodes
  payload.push_back(userRecords);
  payload.resize(33, 0);
  return payload;
}

// Only the low byte of the 4-byte record number is set, so record numbers here stay below 256.
Bytes marks(std::uint8_t record, const std::string& cleared) {
  Bytes payload(4 + cleared.size(), 0);
  payload[0] = record;
  std::copy(cleared.begin(), cleared.end(), payload.begin() + 4);
  return payload;
}

// The low byte of tally 1 is 5, so values[0] reads back as 5.
Bytes totals(int kesmer) {
  Bytes payload(503, 0);
  payload[0] = static_cast<std::uint8_t>(kesmer);
  payload[1] = 5;
  return payload;
}

struct Entry {
  std::uint8_t type;
  Bytes payload;
};

// A reset of kesmer 2 on a door of 9 users, as a reset writes it, and an undo begun.
std::vector<Entry> resetOfTwo() {
  // The entries follow stage order: up-front totals, marks for records 1 and 4, kesmer 2's zeros,
  // kept comments with a nonzero inode, the replacement, the kept length, then an undo's first
  // entry.
  return {{kHeader, header(2, 9)},
          {kTotals, totals(2)},
          {kMarks, marks(1, "X")},
          {kMarks, marks(4, "Y")},
          {kTotalsZeroed, {2}},
          {kKeptComments, Bytes(8, 3)},
          {kCommentsReplacement, Bytes(16, 0)},
          {kKeptCommentsLength, Bytes(8, 0)},
          {kUndoMarksDone, {}}};
}

Bytes framed(const std::vector<Entry>& entries) {
  Bytes bytes;
  for (const Entry& entry : entries) appendJournalEntry(bytes, entry.type, entry.payload);
  return bytes;
}

struct Read {
  bool accepted;
  UndoJournal journal;
  std::string where;
};

Read readBack(const Bytes& bytes) {
  // Copies what remains and returns 0 past the end, as a file read would.
  const JournalBytes source = [&bytes](std::uint64_t at, std::span<std::uint8_t> into) {
    const std::size_t count = at >= bytes.size() ? 0 : std::min(into.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
    return count;
  };
  Read read{false, {}, {}};
  read.accepted = readUndoJournal(source, bytes.size(), read.journal, read.where);
  return read;
}

// What a reset wrote reads back as it was written, its marks in record order.
TEST(JournalFormat, ReadsBackWhatWasWritten) {
  const Bytes bytes = framed(resetOfTwo());
  const Read read = readBack(bytes);
  ASSERT_TRUE(read.accepted) << read.where;
  EXPECT_EQ(read.journal.kesmer, 2);
  EXPECT_EQ(read.journal.userRecords, 9);
  EXPECT_EQ(read.journal.markedRecords, 2);
  ASSERT_EQ(read.journal.totals.size(), 1u);
  EXPECT_TRUE(read.journal.totals[0].zeroed);
  EXPECT_EQ(read.journal.totals[0].values[0], 5);
  EXPECT_TRUE(read.journal.commentsReplacementInode && read.journal.keptCommentsLength);
  EXPECT_TRUE(read.journal.marksRestored);
  EXPECT_EQ(read.journal.wholeLength, bytes.size());

  const JournalBytes source = [&bytes](std::uint64_t at, std::span<std::uint8_t> into) {
    const std::size_t count = std::min(into.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
    return count;
  };
  MarksReader reader(source, read.journal);
  const auto first = reader.next();
  const auto second = reader.next();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->record, 1);
  EXPECT_EQ(first->marks[1], 'X');  // kesmer 2's mark; the others blank
  EXPECT_EQ(first->marks[0], UserRecord::kClearedMark);
  EXPECT_EQ(second->record, 4);
  EXPECT_FALSE(reader.next());
}

// A write that never finished at the very end is left out; the rest stands.
TEST(JournalFormat, LeavesOutATornEnd) {
  const Bytes whole = framed(resetOfTwo());
  // The last entry has no payload, so it takes 13 bytes.
  const std::size_t lastEntry = journal::kHeadBytes + journal::kTailBytes;  // undo's, no payload
  // Cuts of 5 to 12 leave fewer than 9 bytes, while cuts of 1 to 4 leave a whole head whose entry
  // runs past the end; both end the journal before the undo entry.
  for (std::size_t cut = 1; cut < lastEntry; ++cut) {
    SCOPED_TRACE(cut);
    const Read read = readBack(Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut)));
    ASSERT_TRUE(read.accepted) << read.where;
    EXPECT_EQ(read.journal.wholeLength, whole.size() - lastEntry);
    EXPECT_FALSE(read.journal.marksRestored);
  }
  // A file grown but never written: zeros after the last whole entry.
  Bytes zeros = whole;
  // The appended zeros fail the head check and are read as the end, so wholeLength stays at the
  // last entry.
  zeros.resize(whole.size() + 100, 0);
  const Read read = readBack(zeros);
  ASSERT_TRUE(read.accepted) << read.where;
  EXPECT_EQ(read.journal.wholeLength, whole.size());
}

// Anything else is damage, and the whole journal is refused.
TEST(JournalFormat, RefusesDamage) {
  struct Case {
    const char* name;
    std::function<void(std::vector<Entry>&, Bytes&)> spoil;
  };
  const auto entries = [](std::function<void(std::vector<Entry>&)> change) {
    return [change](std::vector<Entry>& all, Bytes& bytes) {
      change(all);
      bytes = framed(all);
    };
  };
  // Byte 48 lies in the second entry's length, because the header entry takes 9 + 33 + 4 = 46
  // bytes, so that entry's head check fails. Byte 6 lies in the first head check, and byte 20 in
  // the header's payload. Entry indexes follow resetOfTwo: 2 and 3 are the marks, 4 the zeros, 7
  // the kept length and 8 the undo entry.
  const Case cases[] = {
      {"a length pointing past the end",
       [](std::vector<Entry>&, Bytes& bytes) { bytes[journal::kHeadBytes + 33 + 4 + 2] ^= 0x20; }},
      {"a head check", [](std::vector<Entry>&, Bytes& bytes) { bytes[6] ^= 1; }},
      {"an entry check", [](std::vector<Entry>&, Bytes& bytes) { bytes[20] ^= 1; }},
      {"no header", entries([](auto& all) { all.erase(all.begin()); })},
      {"another version", entries([](auto& all) { all[0].payload[7] = '9'; })},
      {"a second header", entries([](auto& all) { all.insert(all.begin() + 1, all[0]); })},
      {"an unknown type", entries([](auto& all) { all.push_back({4, {}}); })},
      {"a payload of the wrong length", entries([](auto& all) { all[4].payload.push_back(0); })},
      {"record 0", entries([](auto& all) { all[2].payload[0] = 0; })},
      {"a record past the user file", entries([](auto& all) { all[3].payload[0] = 10; })},
      {"records out of order", entries([](auto& all) { std::swap(all[2], all[3]); })},
      {"marks all blank", entries([](auto& all) { all[2].payload[4] = ' '; })},
      {"totals of a kesmer not reset", entries([](auto& all) { all[1].payload[0] = 3; })},
      {"zeros of a kesmer not reset", entries([](auto& all) { all[4].payload[0] = 11; })},
      {"marks after the totals were zeroed", entries([](auto& all) { std::swap(all[3], all[4]); })},
      {"an undo entry before the reset's",
       entries([](auto& all) { std::swap(all[7], all[8]); })},
      {"a copied count no file holds",
       entries([](auto& all) { all[6].payload[15] = 0x7F; })},
  };
  // Each case spoils a fresh copy: byte cases edit the framed bytes, while entry cases change the
  // list and frame it again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> all = resetOfTwo();
    Bytes bytes = framed(all);
    c.spoil(all, bytes);
    const Read read = readBack(bytes);
    EXPECT_FALSE(read.accepted);
    // Every refusal must also say where it happened.
    EXPECT_FALSE(read.where.empty());
  }
}

// Larger than any reset of the user file writes, with room to spare.
TEST(JournalFormat, BoundsTheJournalByTheUserFile) {
  // With no records, only the fixed 1 MiB remains.
  const std::uint64_t small = maxJournalBytes(0);
  EXPECT_GE(small, 1024u * 1024u);
  // A reset of all journals 14 bytes a record and its framing.
  EXPECT_GE(maxJournalBytes(1'000'000) - small, 2 * 14'000'000u);
  // 1,000,000 records give 31,048,576 bytes: at least 2 × 14 bytes a record beyond the fixed part,
  // yet under 64 MiB.
  EXPECT_LT(maxJournalBytes(1'000'000), 64u * 1024 * 1024);
}

}  // namespace
}  // namespace kesmaint
