#include "reset/reset_all.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/fatal_error.h"
#include "common/text.h"
#include "reset/reset_testutil.h"
#include "tests/support/door_files.h"

namespace kesmaint {
namespace {

using reset_testing::expectCells;
using reset_testing::FrameRecorder;

// The totals record after all ten kesmers are reset: counters 0 and the door's
// last 100 bytes kept, every other counter zero.
Bytes totalsAfterFullReset(const Bytes& before) {
  Bytes after(before.size(), 0);
  for (std::size_t block = 0; block < 10; ++block) {
    after[502 * block] = before[502 * block];
    after[502 * block + 1] = before[502 * block + 1];
  }
  std::copy(before.begin() + 5040, before.end(), after.begin() + 5040);
  return after;
}

class ResetAll : public ::testing::Test {
 protected:
  ScratchDir dir_{ScratchDir::kEnter};
  FileTable files_;
  FrameRecorder keys_;
  Console console_{keys_};
};

// Every mark blank, every other byte kept, including the door's 86 bytes after
// the last whole record; the totals of all ten kesmers reset; the comments file
// deleted and the temporary file left alone.
TEST_F(ResetAll, ClearsMarksTotalsAndComments) {
  const Bytes first = userRecord<Bytes>("X12X34X56X", 1);
  const Bytes second = userRecord<Bytes>("XXXXXXXXXX", 2);
  const Bytes tail = patternBytes<Bytes>(86, 3);
  writeFile("KESMER.USR", joinRecords({first, second, tail}));
  const Bytes totals = patternBytes<Bytes>(5140, 4);
  writeFile("KEsmer.ToT", totals);
  writeFile("KESMER.CMT", patternBytes<Bytes>(3 * 804, 5));
  const Bytes temp = patternBytes<Bytes>(804, 6);
  writeFile("TEMP.CMT", temp);

  resetAllKesmers(console_, files_);

  Bytes firstAfter = first;
  Bytes secondAfter = second;
  std::fill(firstAfter.begin() + 47, firstAfter.begin() + 57, ' ');
  std::fill(secondAfter.begin() + 47, secondAfter.begin() + 57, ' ');
  EXPECT_EQ(readFileAnyCase("KESMER.USR"), joinRecords({firstAfter, secondAfter, tail}));
  EXPECT_EQ(readFileAnyCase("KEsmer.ToT"), totalsAfterFullReset(totals));
  EXPECT_EQ(diskName("KESMER.CMT"), "");
  EXPECT_EQ(readFileAnyCase("TEMP.CMT"), temp);
  // Every file is closed again: file 1 can be opened.
  files_.openRecordFile("KESMER.USR", 1, 257);
}

// Row 18 during the first pause: the labels in 13 on 0, the last record number
// at column 33 (read) and 60 (cleared) in 15 on 0.
TEST_F(ResetAll, ProgressOnRow18) {
  writeFile("KESMER.USR",
            joinRecords({userRecord<Bytes>("XXXXXXXXXX", 1), userRecord<Bytes>("X", 2)}));

  resetAllKesmers(console_, files_);

  ASSERT_EQ(keys_.waits().size(), 2u);  // the two pauses
  const Screen& progress = keys_.waits()[0];
  expectCells(progress, 18, 16, "User Record Read:", 13, 0);
  expectCells(progress, 18, 33, " 2 ", 15, 0);
  expectCells(progress, 18, 36, "    ", 13, 0);
  expectCells(progress, 18, 40, "User Record Cleared:", 13, 0);
  expectCells(progress, 18, 60, " 2 ", 15, 0);
}

// Record numbers past 32,767 neither wrap nor stop the pass: the last record is
// cleared too and its number shown whole.
TEST_F(ResetAll, UserFileOfMoreThan32767Records) {
  constexpr std::size_t kRecords = 32769;
  Bytes users(kRecords * 257, 'u');
  for (std::size_t r = 0; r < kRecords; ++r) {
    std::fill_n(users.begin() + static_cast<std::ptrdiff_t>(r * 257 + 47), 10, 'X');
  }
  writeFile("KESMER.USR", users);

  resetAllKesmers(console_, files_);

  Bytes expected(kRecords * 257, 'u');
  for (std::size_t r = 0; r < kRecords; ++r) {
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(r * 257 + 47), 10, ' ');
  }
  EXPECT_EQ(readFileAnyCase("KESMER.USR"), expected);
  const Screen& progress = keys_.waits().at(0);
  expectCells(progress, 18, 33, " 32769 ", 15, 0);
  expectCells(progress, 18, 60, " 32769 ", 15, 0);
}

// No comments file means no comments to clear: the reset completes with its
// closing message on row 18, blanked first in the colour the numbers left.
TEST_F(ResetAll, NoCommentsFileIsNoFailure) {
  writeFile("KESMER.USR", userRecord<Bytes>("XXXXXXXXXX", 1));

  resetAllKesmers(console_, files_);

  const Screen& screen = console_.screen();
  expectCells(screen, 18, 1, blanks(25), 15, 0);
  expectCells(screen, 18, 26, " ALL Kesmers Have Been Reset ", 15, 4);
  expectCells(screen, 18, 55, blanks(25), 15, 0);
  EXPECT_EQ(diskName("KESMER.CMT"), "");
  // The user file's marks and the totals were reset before.
  EXPECT_EQ(readFileAnyCase("KESMER.USR"), userRecord<Bytes>("          ", 1));
  EXPECT_EQ(readFileAnyCase("KEsmer.ToT"), Bytes(5140, 0));
}

// With no user records no number is shown, and the row is blanked in the
// labels' colour. Nothing but row 18 is written over the menu behind it.
TEST_F(ResetAll, EmptyUserFileAndTheScreenBehind) {
  console_.setColour(2, 3);
  for (int row = 1; row <= 25; ++row) {
    console_.placeCursor(row, 1);
    console_.printText(repeatChar(80, static_cast<char>('A' + row)));
  }
  const Screen before = console_.screen();

  resetAllKesmers(console_, files_);

  EXPECT_EQ(readFileAnyCase("KESMER.USR"), Bytes{});
  const Screen& progress = keys_.waits().at(0);
  expectCells(progress, 18, 16, "User Record Read:       User Record Cleared:", 13, 0);
  expectCells(progress, 18, 60, repeatChar(21, 'S'), 2, 3);

  const Screen& screen = console_.screen();
  expectCells(screen, 18, 1, blanks(25), 13, 0);
  expectCells(screen, 18, 55, blanks(25), 13, 0);
  expectCells(screen, 18, 80, "S", 2, 3);
  for (int row = 1; row <= 25; ++row) {
    if (row == 18) continue;
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(screen.cell(row, column), before.cell(row, column))
          << "row " << row << " column " << column;
    }
  }
}

// The door holding user record 3: the program stops with error 70 at that record;
// records 1 and 2 are cleared, the rest, the totals and the comments are as they
// were, and once the files are closed no lock of ours is left.
TEST_F(ResetAll, StopsAtAUserRecordTheDoorHolds) {
  std::vector<Bytes> users;
  for (unsigned i = 0; i < 5; ++i) users.push_back(userRecord<Bytes>("XXXXXXXXXX", i));
  writeFile("KESMER.USR", joinRecords(users));
  const Bytes totals = patternBytes<Bytes>(5140, 7);
  writeFile("KEsmer.ToT", totals);
  const Bytes comments = patternBytes<Bytes>(2 * 804, 8);
  writeFile("KESMER.CMT", comments);

  LockHolder door("KESMER.USR", 2 * 257, 257);
  ASSERT_TRUE(door.holding());
  EXPECT_TRUE(raisesError(err::kPermissionDenied, [&] { resetAllKesmers(console_, files_); }));
  // Each record's lock went with its write; closing leaves nothing either.
  EXPECT_FALSE(door.othersHoldLock());
  files_.closeAll();  // as the report does before it ends the program
  EXPECT_FALSE(door.othersHoldLock());

  std::vector<Bytes> expected = users;
  std::fill(expected[0].begin() + 47, expected[0].begin() + 57, ' ');
  std::fill(expected[1].begin() + 47, expected[1].begin() + 57, ' ');
  EXPECT_EQ(readFileAnyCase("KESMER.USR"), joinRecords(expected));
  EXPECT_EQ(readFileAnyCase("KEsmer.ToT"), totals);
  EXPECT_EQ(readFileAnyCase("KESMER.CMT"), comments);
}

}  // namespace
}  // namespace kesmaint
