// The maintenance lock as other runs of the program see it: held from the moment it
// is taken until its value goes or its process ends, whatever the table does with
// its own files meanwhile.
#include "files/maintenance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/fatal_error.h"
#include "files/door_file_names.h"
#include "files/file_table.h"
#include "files/files_testutil.h"

namespace kesmaint {
namespace {

class MaintenanceLockTest : public TempDirTest {};

// Whether a run in another process gets the lock at once: 0 yes, 1 no.
int otherRunGetsLock() {
  return runInChild([] {
    FileTable table;
    return table.takeMaintenanceLock() ? 0 : 1;
  });
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Closing the door's files part-way through a reset keeps the lock; only the value
// going, or the process ending, lets another run have it.
TEST_F(MaintenanceLockTest, HeldUntilItsValueOrProcessGoes) {
  FileTable table;
  writeFile("DATA.DAT", "x");
  std::optional<MaintenanceLock> lock = table.takeMaintenanceLock();
  ASSERT_TRUE(lock);
  table.openRecordFile("DATA.DAT", 1, 1);
  table.closeAll();
  EXPECT_EQ(otherRunGetsLock(), 1);
  // A second table in this very process is another run too.
  FileTable second;
  EXPECT_FALSE(second.takeMaintenanceLock());
  std::optional<MaintenanceLock> moved = std::move(lock);
  EXPECT_EQ(otherRunGetsLock(), 1);
  moved.reset();
  EXPECT_EQ(otherRunGetsLock(), 0);

  // A run that dies holding it leaves nothing behind.
  EXPECT_EQ(runInChild([] {
              FileTable dying;
              std::optional<MaintenanceLock> held = dying.takeMaintenanceLock();
              ::_exit(held ? 0 : 1);
              return 1;
            }),
            0);
  EXPECT_TRUE(table.takeMaintenanceLock());
}

// A lock another program holds on the lock file's byte is waited for as a record
// lock is, between refreshes of the screen, and then given up without an error.
TEST_F(MaintenanceLockTest, HeldLockWaitedForThenRefused) {
  FileTable table;
  ASSERT_TRUE(table.takeMaintenanceLock());  // makes the file
  LockHolder holder(tempDir_.path() / kMaintenanceLockFileName, 0, 1);
  ASSERT_TRUE(holder.holding());
  int refreshes = 0;
  table.setLockWait(std::chrono::milliseconds(50), [&] { ++refreshes; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(table.takeMaintenanceLock());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_GT(refreshes, 0);
}

// The file is made once, under its own name or found under any spelling, and made
// with the user file's permissions (and owner, where the program may give it) so
// that a door run as another user can lock it too.
TEST_F(MaintenanceLockTest, MadeLikeTheUserFile) {
  FileTable table;
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(table.takeMaintenanceLock());
  EXPECT_EQ(modeOf(kMaintenanceLockFileName), 0644u);
  ASSERT_EQ(::unlink(kMaintenanceLockFileName), 0);

  writeFile(kUserFileName, "");
  ASSERT_EQ(::chmod(kUserFileName, 0660), 0);
  const bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    ASSERT_EQ(::chown(kUserFileName, kNobody, kNobody), 0);
  }
  EXPECT_TRUE(table.takeMaintenanceLock());
  EXPECT_EQ(modeOf(kMaintenanceLockFileName), 0660u);
  struct stat info {};
  ASSERT_EQ(::stat(kMaintenanceLockFileName, &info), 0);
  if (root) {
    EXPECT_EQ(info.st_uid, kNobody);
  }
  ::umask(mask);
  // An existing file is neither changed nor made again.
  ASSERT_EQ(::chmod(kMaintenanceLockFileName, 0600), 0);
  ASSERT_EQ(::rename(kMaintenanceLockFileName, "kesmaint.lck"), 0);
  EXPECT_TRUE(table.takeMaintenanceLock());
  EXPECT_EQ(tempDir_.names(), (std::vector<std::string>{kUserFileName, "kesmaint.lck"}));
  EXPECT_EQ(modeOf("kesmaint.lck"), 0600u);
}

// What cannot be opened for writing as a lock file is a file error: a symbolic link
// (never followed, nothing made where it leads), a directory, a file this user may
// not write.
TEST_F(MaintenanceLockTest, RefusedInPlaceOfTheFile) {
  ASSERT_EQ(::symlink("ELSEWHERE", kMaintenanceLockFileName), 0);
  FileTable table;
  EXPECT_TRUE(raisesError(err::kPathFileAccessError, [&] { table.takeMaintenanceLock(); }));
  EXPECT_FALSE(pathExists("ELSEWHERE"));
  ASSERT_EQ(::unlink(kMaintenanceLockFileName), 0);

  makeDirectory(kMaintenanceLockFileName);
  EXPECT_TRUE(raisesError(err::kPathFileAccessError, [&] { table.takeMaintenanceLock(); }));
  ASSERT_EQ(::rmdir(kMaintenanceLockFileName), 0);

  if (::geteuid() != 0) GTEST_SKIP() << "a file this user may not write needs root to make";
  ASSERT_EQ(::chmod(".", 0755), 0);
  writeFile(kMaintenanceLockFileName, "");
  ASSERT_EQ(::chmod(kMaintenanceLockFileName, 0644), 0);
  EXPECT_EQ(runWithoutPrivileges([] {
              FileTable other;
              return raisesError(err::kPathFileAccessError,
                                 [&] { other.takeMaintenanceLock(); })
                         ? 0
                         : 1;
            }),
            0);
}

}  // namespace
}  // namespace kesmaint
