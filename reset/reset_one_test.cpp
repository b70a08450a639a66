#include "reset/reset_one.h"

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

Bytes comment(std::int16_t number, unsigned seed) {
  return commentRecord<Bytes>(number, seed);
}

class ResetOne : public ::testing::Test {
 protected:
  ScratchDir dir_{ScratchDir::kEnter};
  FileTable files_;
  FrameRecorder keys_;
  Console console_{keys_};
};

// Kesmer 4's mark blanked in every user record and nothing else; the kesmer's
// totals zeroed; the progress rows as they stand when it is done.
TEST_F(ResetOne, ClearsOneMarkInEveryUserAndItsTotals) {
  std::vector<Bytes> users;
  for (unsigned i = 0; i < 3; ++i) users.push_back(userRecord<Bytes>("XXXXXXXXXX", i));
  const Bytes tail = patternBytes<Bytes>(100, 9);
  writeFile("KESMER.USR", joinRecords({users[0], users[1], users[2], tail}));
  const Bytes totals = patternBytes<Bytes>(5140, 10);
  writeFile("KEsmer.ToT", totals);

  resetOneKesmer(console_, files_, 4);

  std::vector<Bytes> expected = users;
  for (Bytes& user : expected) user[50] = ' ';  // XXX XXXXXX
  expected.push_back(tail);
  EXPECT_EQ(readFileAnyCase("KESMER.USR"), joinRecords(expected));
  Bytes expectedTotals = totals;
  std::fill(expectedTotals.begin() + 1508, expectedTotals.begin() + 2008, 0);
  expectedTotals[5026] = expectedTotals[5027] = 0;
  EXPECT_EQ(readFileAnyCase("KEsmer.ToT"), expectedTotals);

  const Screen& screen = console_.screen();
  expectCells(screen, 17, 1, "User Record Read:", 13, 0);
  expectCells(screen, 17, 18, " 3 ", 15, 0);
  expectCells(screen, 17, 25, "User Record Cleared:", 13, 0);
  expectCells(screen, 17, 45, " 3 ", 15, 0);
  expectCells(screen, 19, 28, " All User Records Cleared ", 0, 7);
  expectCells(screen, 21, 1, blanks(31), 7, 0);
  expectCells(screen, 21, 32, "Comments Cleared! ", 0, 7);
  expectCells(screen, 21, 50, blanks(30), 7, 0);
}

// The comments of the kesmer go; every other comment stays byte for byte, in its
// order, numbered from 1. The copy is gone and the comments file keeps the name
// it has on disk.
TEST_F(ResetOne, RemovesTheKesmersComments) {
  struct Case {
    const char* name;
    const char* diskName;               // the comments file as the door named it
    std::vector<std::int16_t> numbers;  // kesmer numbers of the comments before
    int n;
    std::vector<std::size_t> kept;  // indexes of the comments left
    bool staleTemp;                 // a copy left behind by an interrupted run
  };
  const Case cases[] = {
      {"mixed", "KESMER.CMT", {2, 1, 2, 3}, 2, {1, 3}, false},
      {"all of n", "KESMER.CMT", {5, 5, 5}, 5, {}, false},
      {"none of n", "KESMER.CMT", {1, 2}, 3, {0, 1}, false},
      {"other numbers kept", "KESMER.CMT", {0, 3, 11, 768, 3, -3}, 3, {0, 2, 3, 5}, false},
      {"stale copy", "KESMER.CMT", {2, 1, 2, 3}, 2, {1, 3}, true},
      {"lower-case name", "kesmer.cmt", {2, 1, 2, 3}, 2, {1, 3}, false},
      {"no comments file", nullptr, {}, 1, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir{ScratchDir::kEnter};
    FileTable files;  // works in the directory it was made in
    FrameRecorder keys;
    Console console(keys);
    std::vector<Bytes> before;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      before.push_back(comment(c.numbers[i], static_cast<unsigned>(20 + i)));
    }
    if (c.diskName != nullptr) writeFile(c.diskName, joinRecords(before));
    if (c.staleTemp) writeFile("TEMP.CMT", patternBytes<Bytes>(5 * 804, 30));

    resetOneKesmer(console, files, c.n);

    std::vector<Bytes> expected;
    for (std::size_t i : c.kept) expected.push_back(before[i]);
    EXPECT_EQ(readFileAnyCase("KESMER.CMT"), joinRecords(expected));
    if (c.diskName != nullptr) {
      EXPECT_EQ(diskName("KESMER.CMT"), c.diskName);
    }
    EXPECT_EQ(diskName("TEMP.CMT"), "");
  }
}

// A comments file of many runs, with more comments kept than one write of the copy
// takes: every comment of the others kept once, in order, none of kesmer n.
TEST_F(ResetOne, ManyCommentsAcrossRunsAndWrites) {
  std::vector<Bytes> before;
  std::vector<Bytes> expected;
  for (unsigned i = 0; i < 1000; ++i) {
    const auto number = static_cast<std::int16_t>(i % 7 == 3 ? 6 : 1 + i % 5);
    before.push_back(comment(number, i));
    if (number != 6) expected.push_back(before.back());
  }
  writeFile("KESMER.CMT", joinRecords(before));
  resetOneKesmer(console_, files_, 6);
  EXPECT_EQ(readFileAnyCase("KESMER.CMT"), joinRecords(expected));
  EXPECT_EQ(diskName("TEMP.CMT"), "");
}

// The door's records hold kesmers 1 to 10 only: any other number is refused
// before a file is created or a byte written.
TEST_F(ResetOne, RefusesKesmersOutsideTheRecords) {
  const Bytes users = userRecord<Bytes>("XXXXXXXXXX", 1);
  writeFile("KESMER.USR", users);
  const Bytes comments = joinRecords({comment(11, 2), comment(0, 3)});
  writeFile("KESMER.CMT", comments);
  for (int n : {0, 11, -1}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(
        raisesError(err::kIllegalFunctionCall, [&] { resetOneKesmer(console_, files_, n); }));
    EXPECT_EQ(readFileAnyCase("KESMER.USR"), users);
    EXPECT_EQ(readFileAnyCase("KESMER.CMT"), comments);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"KESMER.CMT", "KESMER.USR"}));
  }
}

// The door holding a comment record: the program stops with error 70 and the
// comments file is exactly as it was.
TEST_F(ResetOne, StopsAtACommentTheDoorHolds) {
  const Bytes comments = joinRecords({comment(1, 1), comment(2, 2), comment(1, 3), comment(3, 4)});
  writeFile("KESMER.CMT", comments);

  LockHolder door("KESMER.CMT", 2 * 804, 804);
  ASSERT_TRUE(door.holding());
  EXPECT_TRUE(raisesError(err::kPermissionDenied, [&] { resetOneKesmer(console_, files_, 2); }));
  EXPECT_FALSE(door.othersHoldLock());
  files_.closeAll();
  EXPECT_FALSE(door.othersHoldLock());
  EXPECT_EQ(readFileAnyCase("KESMER.CMT"), comments);
  EXPECT_EQ(diskName("KESMER.CMT"), "KESMER.CMT");
}

}  // namespace
}  // namespace kesmaint
