#include "reset/totals_reset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/door_files.h"

namespace kesmaint {
namespace {

constexpr std::size_t kLength = 5140;

void zero(Bytes& bytes, std::size_t first, std::size_t last) {
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(first),
            bytes.begin() + static_cast<std::ptrdiff_t>(last) + 1, 0);
}

class TotalsReset : public ::testing::Test {
 protected:
  ScratchDir dir_{ScratchDir::kEnter};
  FileTable files_;
};

// Counters 1..250 of the block and the kesmer's counter, nothing else, for the
// first and last kesmer; counter 0 of the block keeps its value.
TEST_F(TotalsReset, ZeroesOneKesmersCounters) {
  struct Case {
    int n;
    std::size_t talliesFirst, talliesLast, counter;
  };
  const Case cases[] = {{1, 2, 501, 5020}, {10, 4520, 5019, 5038}, {4, 1508, 2007, 5026}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const Bytes before = patternBytes<Bytes>(kLength, 1);
    writeFile("KEsmer.ToT", before);
    resetKesmerTotals(files_, c.n);
    Bytes expected = before;
    zero(expected, c.talliesFirst, c.talliesLast);
    zero(expected, c.counter, c.counter + 1);
    EXPECT_EQ(readFileAnyCase("KEsmer.ToT"), expected);
  }
}

// What the full reset does: every counter zero but the ten counters 0, and the
// door's last 100 bytes as they were.
TEST_F(TotalsReset, AllTenInTurn) {
  const Bytes before = patternBytes<Bytes>(kLength, 2);
  writeFile("KEsmer.ToT", before);
  for (int n = 1; n <= 10; ++n) resetKesmerTotals(files_, n);
  Bytes expected(kLength, 0);
  for (std::size_t block = 0; block < 10; ++block) {
    expected[502 * block] = before[502 * block];
    expected[502 * block + 1] = before[502 * block + 1];
  }
  std::copy(before.begin() + 5040, before.end(), expected.begin() + 5040);
  EXPECT_EQ(readFileAnyCase("KEsmer.ToT"), expected);
}

TEST_F(TotalsReset, MissingFileBecomesOneZeroRecord) {
  resetKesmerTotals(files_, 3);
  EXPECT_EQ(readFileAnyCase("KEsmer.ToT"), Bytes(kLength, 0));
}

// A short file reads with zeros beyond its end and is written back whole.
TEST_F(TotalsReset, ShortFileBecomesOneFullRecord) {
  const Bytes before = patternBytes<Bytes>(1200, 3);
  writeFile("KEsmer.ToT", before);
  resetKesmerTotals(files_, 2);
  Bytes expected(kLength, 0);
  std::copy(before.begin(), before.end(), expected.begin());
  zero(expected, 504, 1003);
  EXPECT_EQ(readFileAnyCase("KEsmer.ToT"), expected);
}

// Only record 1 is the door's totals; whatever follows it is left alone.
TEST_F(TotalsReset, LaterRecordsUntouched) {
  const Bytes before = patternBytes<Bytes>(2 * kLength, 4);
  writeFile("KEsmer.ToT", before);
  resetKesmerTotals(files_, 1);
  Bytes expected = before;
  zero(expected, 2, 501);
  zero(expected, 5020, 5021);
  EXPECT_EQ(readFileAnyCase("KEsmer.ToT"), expected);
}

// A name in another letter case is the same file.
TEST_F(TotalsReset, FindsTheFileInAnyCase) {
  const Bytes before = patternBytes<Bytes>(kLength, 5);
  writeFile("kesmer.tot", before);
  resetKesmerTotals(files_, 1);
  EXPECT_EQ(diskName("KEsmer.ToT"), "kesmer.tot");
  Bytes expected = before;
  zero(expected, 2, 501);
  zero(expected, 5020, 5021);
  EXPECT_EQ(readFileAnyCase("kesmer.tot"), expected);
}

// A kesmer outside 1..10 has no counters: no file is created or changed, and
// file 1 is left free.
TEST_F(TotalsReset, KesmerOutsideTheRecordTouchesNothing) {
  for (int n : {0, 11, -1}) {
    SCOPED_TRACE(n);
    resetKesmerTotals(files_, n);
    EXPECT_EQ(diskName("KEsmer.ToT"), "");

    const Bytes before = patternBytes<Bytes>(kLength, 6);
    writeFile("KEsmer.ToT", before);
    resetKesmerTotals(files_, n);
    EXPECT_EQ(readFileAnyCase("KEsmer.ToT"), before);
    files_.openRecordFile("OTHER.DAT", 1, 10);  // file 1 is free
    files_.closeAll();
    std::remove("KEsmer.ToT");
  }
}

}  // namespace
}  // namespace kesmaint
