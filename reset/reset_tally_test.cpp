// What both resets count as they clear, and their dry runs: the same numbers, with
// nothing written and nothing created.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "reset/reset_all.h"
#include "reset/reset_one.h"
#include "tests/support/door_files.h"

namespace kesmaint {
namespace {

constexpr int kAll = 0;

ResetTally runReset(FileTable& files, int kesmer, ResetMode mode) {
  ResetProgress silent;
  return kesmer == kAll ? clearAllKesmers(files, silent, mode)
                        : clearKesmer(files, kesmer, silent, mode);
}

void expectTally(const ResetTally& actual, const ResetTally& expected) {
  EXPECT_EQ(actual.marks.marks, expected.marks.marks);
  EXPECT_EQ(actual.marks.userRecords, expected.marks.userRecords);
  EXPECT_EQ(actual.kesmersWithTotals, expected.kesmersWithTotals);
  EXPECT_EQ(actual.comments, expected.comments);
}

class ResetTallies : public ::testing::Test {
 protected:
  // Three users (kesmer 4 marked twice, kesmer 2 once, 18 marks in all) and a torn
  // tail; totals where kesmer 2's are all zero but for its counter 0, which is the
  // door's and not cleared; comments of kesmers 4, 2 and 4 and half of one more.
  void writeDoor() {
    writeFile("KESMER.USR",
              joinRecords({userRecord<Bytes>("X12X34X56X", 1), userRecord<Bytes>("  XXXXXXXX", 2),
                           userRecord<Bytes>("          ", 3), patternBytes<Bytes>(86, 4)}));
    Bytes totals = patternBytes<Bytes>(5140, 5);
    std::fill(totals.begin() + 502 + 2, totals.begin() + 2 * 502, 0);
    totals[5022] = totals[5023] = 0;
    writeFile("KEsmer.ToT", totals);
    writeFile("KESMER.CMT", joinRecords({commentRecord<Bytes>(4, 6), commentRecord<Bytes>(2, 7),
                                         commentRecord<Bytes>(4, 8), patternBytes<Bytes>(400, 9)}));
  }

  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : dir_.names()) files[name] = dir_.read(name);
    return files;
  }

  ScratchDir dir_{ScratchDir::kEnter};
  FileTable files_;
};

// The dry run first, then the reset: the same numbers, and nothing changed or
// created before the reset itself. A door without its files counts nothing, and the
// dry run leaves them missing where the reset creates them.
TEST_F(ResetTallies, DryRunCountsWhatTheResetClears) {
  struct Case {
    const char* name;
    bool door;
    int kesmer;
    ResetTally expected;
  };
  const Case cases[] = {
      {"kesmer 4", true, 4, {{2, 2}, {4}, 2}},
      // Its tallies and counter are zero already.
      {"kesmer 2", true, 2, {{1, 1}, {}, 1}},
      {"all", true, kAll, {{18, 2}, {1, 3, 4, 5, 6, 7, 8, 9, 10}, 3}},
      {"kesmer 4, no files", false, 4, {{0, 0}, {}, 0}},
      {"all, no files", false, kAll, {{0, 0}, {}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : dir_.names()) std::filesystem::remove(dir_.path() / name);
    if (c.door) writeDoor();
    const auto before = contents();

    expectTally(runReset(files_, c.kesmer, ResetMode::kDryRun), c.expected);
    EXPECT_EQ(contents(), before);

    expectTally(runReset(files_, c.kesmer, ResetMode::kChange), c.expected);
    EXPECT_NE(contents(), before);
  }
}

// The dry run reads under the reset's locks: a user record the door holds stops it
// as it would stop the reset, with every file as it was.
TEST_F(ResetTallies, DryRunTakesTheResetsLocks) {
  writeDoor();
  const auto before = contents();
  LockHolder door(dir_.path() / "KESMER.USR", 257, 257);
  ASSERT_TRUE(door.holding());
  for (int kesmer : {4, kAll}) {
    EXPECT_TRUE(raisesError(err::kPermissionDenied,
                            [&] { runReset(files_, kesmer, ResetMode::kDryRun); }));
    files_.closeAll();
  }
  EXPECT_EQ(contents(), before);
}

}  // namespace
}  // namespace kesmaint
