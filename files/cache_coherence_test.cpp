#include "files/cache_coherence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/fatal_error.h"
#include "files/file_errors.h"
#include "files/files_testutil.h"

namespace kesmaint {
namespace {

TEST(CacheCoherence, OnlyFuseNeedsTheSteps) {
  struct Case {
    long magic;
    bool needed;
  };
  const Case cases[] = {
      {0x65735546, true},   // FUSE
      {0xEF53, false},      // ext2/3/4
      {0x58465342, false},  // XFS
      {0x01021994, false},  // tmpfs
      {0x6969, false},      // NFS: the client revalidates at lock and flushes at unlock
      {0xFE534D42, false},  // SMB2: caching only under a lease the server breaks
      {0xFF534D42, false},  // CIFS
  };
  for (const Case& c : cases) EXPECT_EQ(needsCoherenceSteps(c.magic), c.needed) << c.magic;
}

// Where the steps are not needed no call is made: an unlock after a write on a
// descriptor that is no file at all goes through untouched. Where they are, the
// write is pushed out before the unlock and a failure to do so is reported.
TEST(CacheCoherence, StepsRunOnlyWhereNeeded) {
  CacheCoherence local(false);
  local.noteWrite();
  local.beforeUnlock(-1);
  local.afterLock(-1, 0, 0);
  local.refreshSize(-1);

  CacheCoherence shared(true);
  shared.beforeUnlock(-1);  // nothing written yet: nothing to push
  shared.noteWrite();
  EXPECT_TRUE(raisesError(err::kDeviceIoError, [&] { shared.beforeUnlock(-1); }));
}

TEST_F(TempDirTest, CacheCoherenceStepsOnARealFile) {
  const int fd = ::open("f", O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(CacheCoherence::forDescriptor(fd).needed());  // the scratch is a local disk
  CacheCoherence shared(true);
  ASSERT_EQ(::pwrite(fd, "record", 6, 0), 6);
  shared.noteWrite();
  shared.beforeUnlock(fd);
  shared.afterLock(fd, 0, 6);
  char back[6] = {};
  ASSERT_EQ(::pread(fd, back, 6, 0), 6);
  EXPECT_EQ(std::string(back, 6), "record");
  ::close(fd);
}

// A stale name is looked up afresh a bounded number of times; other failures and
// successes end at once.
TEST(CacheCoherence, RetryWhileStale) {
  struct Case {
    int staleFirst;  // attempts failing with ESTALE before the outcome below
    int finalErrno;  // 0: the attempt then succeeds
    int expectedFd;
    int expectedErrno;
    std::vector<int> expectedPauses;
  };
  const Case cases[] = {
      {0, 0, 7, 0, {}},
      {3, 0, 7, 0, {2, 4, 8}},
      {0, ENOENT, -1, ENOENT, {}},
      {2, EACCES, -1, EACCES, {2, 4}},
      {100, 0, -1, ESTALE, {2, 4, 8, 16, 32, 64, 128, 256, 512}},
  };
  for (const Case& c : cases) {
    int attempts = 0;
    std::vector<int> pauses;
    const int fd = retryWhileStale(
        [&] {
          ++attempts;
          if (attempts <= c.staleFirst) {
            errno = ESTALE;
            return -1;
          }
          errno = c.finalErrno;
          return c.finalErrno == 0 ? 7 : -1;
        },
        [&](int milliseconds) { pauses.push_back(milliseconds); });
    const int error = fd < 0 ? errno : 0;
    EXPECT_EQ(fd, c.expectedFd) << c.staleFirst;
    EXPECT_EQ(error, c.expectedErrno) << c.staleFirst;
    EXPECT_EQ(pauses, c.expectedPauses) << c.staleFirst;
  }
}

// ESTALE is its own report whatever was attempted, never taken for a missing file.
TEST(FileErrors, StaleFileHandleIsItsOwnReport) {
  for (FileOp op : {FileOp::kOpenForInput, FileOp::kOpenRecordFile, FileOp::kReadRecord,
                    FileOp::kWriteRecord, FileOp::kStatFile, FileOp::kLockRecord,
                    FileOp::kSync, FileOp::kDelete, FileOp::kReplace}) {
    EXPECT_EQ(fileErrorCode(op, ESTALE), err::kStaleFileHandle) << static_cast<int>(op);
  }
}

}  // namespace
}  // namespace kesmaint
