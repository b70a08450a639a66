/*
 * Checks the door's record layouts byte by byte. User records are filled with a seeded pattern
 * plus marks and compared whole after a clear, so any stray write shows. Totals offsets are
 * checked at block edges and out of range, and integers are checked as little-endian two's
 * complement in both directions.
 */
#include "files/door_records.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/fatal_error.h"
#include "reset/reset_testutil.h"

namespace kesmaint {
namespace {

using reset_testing::Bytes;

// The pattern fills all 257 bytes, and the flags are then copied over the marks starting at offset
// 47.
UserRecord userWithFlags(std::string_view flags, unsigned seed) {
  UserRecord user;
  Bytes pattern = patternBytes<Bytes>(kUserRecordLength, seed);
  std::copy(pattern.begin(), pattern.end(), user.bytes.begin());
  std::copy(flags.begin(), flags.end(), user.bytes.begin() + 47);
  return user;
}

// Kesmer k's mark is the one byte at offset 46 + k; nothing else changes.
TEST(DoorRecords, ClearTakenFlagBlanksExactlyOneByte) {
  struct Case {
    int n;
    std::size_t offset;
  };
  // Kesmers 1, 3 and 10 map to 46 + k: the first, a middle and the last mark.
  const Case cases[] = {{1, 47}, {3, 49}, {10, 56}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    UserRecord user = userWithFlags("XXXXXXXXXX", 7);
    auto expected = user.bytes;
    expected[c.offset] = ' ';
    clearTakenFlag(user, c.n);
    EXPECT_EQ(user.bytes, expected);
  }
}

// A kesmer outside 1..10 has no mark: error 5 and not one byte touched.
TEST(DoorRecords, ClearTakenFlagRefusesKesmersOutsideTheRecord) {
  // Zero, one past the last slot, a negative number and the int16 maximum all fall outside 1..10.
  for (int n : {0, 11, -1, 32767}) {
    SCOPED_TRACE(n);
    UserRecord user = userWithFlags("XXXXXXXXXX", 8);
    const auto before = user.bytes;
    EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [&] { clearTakenFlag(user, n); }));
    EXPECT_EQ(user.bytes, before);
  }
}

TEST(DoorRecords, ClearAllTakenFlagsBlanksOnlyTheTenMarks) {
  UserRecord user = userWithFlags("X12X34X56X", 9);
  auto expected = user.bytes;
  // Offsets 47 to 56 are the ten marks; the mixed flags show each is blanked whatever it held.
  std::fill(expected.begin() + 47, expected.begin() + 57, ' ');
  clearAllTakenFlags(user);
  EXPECT_EQ(user.bytes, expected);
}

// Offsets of the counters at the edges of the blocks.
TEST(DoorRecords, TotalsOffsets) {
  EXPECT_EQ(TotalsRecord::tallyOffset(1, 0), 0u);
  EXPECT_EQ(TotalsRecord::tallyOffset(1, 1), 2u);
  EXPECT_EQ(TotalsRecord::tallyOffset(2, 0), 502u);
  EXPECT_EQ(TotalsRecord::tallyOffset(2, 1), 504u);
  EXPECT_EQ(TotalsRecord::tallyOffset(2, 250), 1002u);  // last counter: bytes 1002..1003
  EXPECT_EQ(TotalsRecord::kesmerCounterOffset(2), 5022u);
  // Kesmer 10's block starts at 502 * 9 = 4518 and its last counter at 4518 + 500 = 5018, so the
  // tallies end just before the kesmer counters at 5020.
  EXPECT_EQ(TotalsRecord::tallyOffset(10, 0), 4518u);
  EXPECT_EQ(TotalsRecord::tallyOffset(10, 250), 5018u);
  EXPECT_EQ(TotalsRecord::kesmerCounterOffset(1), 5020u);
  EXPECT_EQ(TotalsRecord::kesmerCounterOffset(10), 5038u);
  EXPECT_THROW(TotalsRecord::tallyOffset(11, 0), FatalError);
  EXPECT_THROW(TotalsRecord::tallyOffset(1, 251), FatalError);
  EXPECT_THROW(TotalsRecord::kesmerCounterOffset(0), FatalError);
}

// Counters are little-endian two's complement, whatever the host.
TEST(DoorRecords, TotalsCountersAreLittleEndian) {
  TotalsRecord totals;
  totals.setTally(2, 1, 0x1234);
  totals.setKesmerCounter(10, -2);
  EXPECT_EQ(totals.bytes[504], 0x34);
  EXPECT_EQ(totals.bytes[505], 0x12);
  // -2 is FFFEh, stored low byte first.
  EXPECT_EQ(totals.bytes[5038], 0xFE);
  EXPECT_EQ(totals.bytes[5039], 0xFF);
  EXPECT_EQ(totals.tally(2, 1), 0x1234);
  EXPECT_EQ(totals.kesmerCounter(10), -2);
}

TEST(DoorRecords, CommentKesmerNumber) {
  struct Case {
    std::uint8_t low, high;
    std::int16_t number;
  };
  // High byte 03h alone gives 3 * 256 = 768; 00h 80h is the sign bit alone, the most negative
  // value.
  const Case cases[] = {
      {0x03, 0x00, 3},
      {0x00, 0x03, 768},
      {0xFF, 0xFF, -1},
      {0x00, 0x80, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    CommentRecord comment;
    comment.bytes[0] = c.low;
    comment.bytes[1] = c.high;
    EXPECT_EQ(comment.kesmerNumber(), c.number);

    CommentRecord written;
    written.setKesmerNumber(c.number);
    EXPECT_EQ(written.bytes[0], c.low);
    EXPECT_EQ(written.bytes[1], c.high);
  }
}

}  // namespace
}  // namespace kesmaint
