// Record locks as another process sees them. The child plays the door on another
// node and uses classic fcntl locks, as a program of its own would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "files/file_table.h"
#include "files/files_testutil.h"

namespace kesmaint {
namespace {

constexpr int kUserLength = 257;
constexpr int kTotalsLength = 5140;

// True when a write lock of another process, or of this one, covers some of the bytes.
bool lockedFor(const std::string& path, off_t start, off_t length) {
  return lockInTheWay(path, start, length).type == F_WRLCK;
}

class RecordLockTest : public TempDirTest {
 protected:
  FileTable table_;
};

// A record another program holds is refused at once with 70; its neighbours lock.
TEST_F(RecordLockTest, RecordHeldElsewhereIsRefused) {
  writeFile("KESMER.USR", std::string(3 * kUserLength, 'u'));
  table_.openRecordFile("KESMER.USR", 1, kUserLength);
  {
    LockHolder door("KESMER.USR", kUserLength, kUserLength);
    ASSERT_TRUE(door.holding());
    EXPECT_TRUE(raisesError(err::kPermissionDenied, [&] { table_.lockRecord(1, 2); }));
    table_.lockRecord(1, 1);
    table_.lockRecord(1, 3);
    table_.unlockRecord(1, 1);
    table_.unlockRecord(1, 3);
  }
  // Once the other program lets go, the record locks.
  table_.lockRecord(1, 2);
  EXPECT_TRUE(lockedFor("KESMER.USR", kUserLength, kUserLength));
}

// Record 1 of the totals file locks exactly bytes 0 to 5139, and unlocking frees them.
TEST_F(RecordLockTest, LockCoversExactlyOneRecord) {
  table_.openRecordFile("KEsmer.ToT", 1, kTotalsLength);
  table_.lockRecord(1, 1);
  const LockInTheWay whole = lockInTheWay("KESMER.TOT", 0, 0);
  EXPECT_EQ(whole.type, F_WRLCK);
  EXPECT_EQ(whole.start, 0);
  EXPECT_EQ(whole.length, kTotalsLength);
  EXPECT_FALSE(lockedFor("KESMER.TOT", kTotalsLength, 0));

  table_.lockRecord(1, 3);
  const LockInTheWay third = lockInTheWay("KESMER.TOT", kTotalsLength, 0);
  EXPECT_EQ(third.type, F_WRLCK);
  EXPECT_EQ(third.start, 2 * kTotalsLength);
  EXPECT_EQ(third.length, kTotalsLength);

  table_.unlockRecord(1, 1);
  EXPECT_FALSE(lockedFor("KESMER.TOT", 0, kTotalsLength));
  EXPECT_TRUE(lockedFor("KESMER.TOT", 0, 0));
}

// closeAll releases every lock of every file.
TEST_F(RecordLockTest, CloseAllReleasesLocks) {
  table_.openRecordFile("KESMER.USR", 1, kUserLength);
  table_.openRecordFile("KEsmer.ToT", 2, kTotalsLength);
  table_.lockRecord(1, 1);
  table_.lockRecord(1, 5);
  table_.lockRecord(2, 1);
  EXPECT_TRUE(lockedFor("KESMER.USR", 0, 0));
  EXPECT_TRUE(lockedFor("KESMER.TOT", 0, 0));
  table_.closeAll();
  EXPECT_FALSE(lockedFor("KESMER.USR", 0, 0));
  EXPECT_FALSE(lockedFor("KESMER.TOT", 0, 0));
}

// Closing some other descriptor of the same file in this program, as a classic
// fcntl lock would not survive, leaves the lock in place.
TEST_F(RecordLockTest, OtherCloseKeepsTheLock) {
  table_.openRecordFile("KESMER.USR", 1, kUserLength);
  table_.lockRecord(1, 2);
  ::close(::open("KESMER.USR", O_RDWR));
  EXPECT_TRUE(lockedFor("KESMER.USR", kUserLength, kUserLength));
  // Nor does a second open of the file through the table change anything.
  table_.openRecordFile("kesmer.usr", 2, kUserLength);
  ::close(::open("kesmer.usr", O_RDONLY));
  EXPECT_TRUE(lockedFor("KESMER.USR", kUserLength, kUserLength));
}

// A second open of the same file in this program is refused the record like any
// other program would be.
TEST_F(RecordLockTest, SecondOpenInThisProgramConflicts) {
  table_.openRecordFile("KESMER.USR", 1, kUserLength);
  table_.openRecordFile("KESMER.USR", 2, kUserLength);
  table_.lockRecord(1, 1);
  EXPECT_TRUE(raisesError(err::kPermissionDenied, [&] { table_.lockRecord(2, 1); }));
  table_.lockRecord(2, 2);
}

// The tail lock covers the records from the first one named and every byte past
// the end, so that an append waits; a lock already held there refuses it.
TEST_F(RecordLockTest, TailLockCoversEverythingPastTheRecordsCopied) {
  writeFile("KESMER.CMT", std::string(3 * 804, 'c'));
  table_.openRecordFile("KESMER.CMT", 1, 804);
  table_.lockTail(1, 3);
  EXPECT_FALSE(lockedFor("KESMER.CMT", 0, 2 * 804));
  EXPECT_TRUE(lockedFor("KESMER.CMT", 2 * 804, 804));
  EXPECT_TRUE(lockedFor("KESMER.CMT", 3 * 804, 804)) << "the next append's record";
  EXPECT_TRUE(lockedFor("KESMER.CMT", 1000 * 804, 804));
  table_.closeAll();
  EXPECT_FALSE(lockedFor("KESMER.CMT", 0, 0));

  LockHolder door("KESMER.CMT", 3 * 804, 804);
  ASSERT_TRUE(door.holding());
  table_.openRecordFile("KESMER.CMT", 1, 804);
  EXPECT_TRUE(raisesError(err::kPermissionDenied, [&] { table_.lockTail(1, 3); }));
}

// A run's lock covers exactly its records' bytes; a run that another program holds
// any byte of is refused without a wait and leaves nothing locked; a run overlapping
// one this file holds, or an unlock that is not exactly a run held, is this
// program's own fault and no refusal by another.
TEST_F(RecordLockTest, RunLockCoversExactlyItsRecords) {
  writeFile("KESMER.USR", std::string(10 * kUserLength, 'u'));
  table_.openRecordFile("KESMER.USR", 1, kUserLength);
  ASSERT_TRUE(table_.tryLockRecords(1, 3, 4));
  const LockInTheWay run = lockInTheWay("KESMER.USR", 0, 0);
  EXPECT_EQ(run.type, F_WRLCK);
  EXPECT_EQ(run.start, 2 * kUserLength);
  EXPECT_EQ(run.length, 4 * kUserLength);
  EXPECT_TRUE(raisesError(err::kInternalError, [&] { table_.tryLockRecords(1, 6, 2); }));
  EXPECT_TRUE(raisesError(err::kInternalError, [&] { table_.lockRecord(1, 4); }));
  EXPECT_TRUE(raisesError(err::kInternalError, [&] { table_.unlockRecord(1, 3); }));
  EXPECT_TRUE(raisesError(err::kInternalError, [&] { table_.unlockRecords(1, 3, 3); }));
  table_.unlockRecords(1, 3, 4);
  EXPECT_FALSE(lockedFor("KESMER.USR", 0, 0));

  LockHolder door("KESMER.USR", 8 * kUserLength, 1);
  ASSERT_TRUE(door.holding());
  EXPECT_FALSE(table_.tryLockRecords(1, 5, 5));
  EXPECT_FALSE(lockedFor("KESMER.USR", 0, 8 * kUserLength));
  EXPECT_TRUE(table_.tryLockRecords(1, 5, 4));
  table_.unlockRecords(1, 5, 4);
}

}  // namespace
}  // namespace kesmaint
