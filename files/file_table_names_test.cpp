// Deleting, renaming and replacing files by name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/fatal_error.h"
#include "files/file_table.h"
#include "files/files_testutil.h"

namespace kesmaint {
namespace {

class FileNamesTest : public TempDirTest {
 protected:
  FileTable table_;
};

// A file in a file system other than the scratch directory's, for renames that
// cannot be done in place; empty when there is none.
class ForeignFile {
 public:
  explicit ForeignFile(std::string_view content) {
    struct stat here {
    }, shm{};
    if (::stat(".", &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
      return;
    }
    std::string pattern = "/dev/shm/kesfiles.XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
    writeFile(path_, content);
  }
  ~ForeignFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// deleteFile finds the file as opening does, takes only normal files, refuses a
// file open here, and says 53 when nothing matches.
TEST_F(FileNamesTest, Delete) {
  writeFile("kesmer.cmt", "x");
  table_.deleteFile("KESMER.CMT");
  EXPECT_FALSE(pathExists("kesmer.cmt"));
  EXPECT_TRUE(raisesError(err::kFileNotFound, [&] { table_.deleteFile("KESMER.CMT"); }));
  EXPECT_FALSE(table_.deleteFileIfPresent("KESMER.CMT"));

  makeDirectory("SUBDIR");
  writeFile(".hidden", "x");
  EXPECT_TRUE(raisesError(err::kFileNotFound, [&] { table_.deleteFile("SUBDIR"); }));
  EXPECT_TRUE(raisesError(err::kFileNotFound, [&] { table_.deleteFile(".hidden"); }));
  EXPECT_TRUE(raisesError(err::kPathNotFound, [&] { table_.deleteFile("NODIR\\X"); }));
  EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.deleteFile(""); }));
  EXPECT_TRUE(raisesError(err::kBadFileName, [&] { table_.deleteFile("A|B"); }));
  EXPECT_TRUE(pathExists("SUBDIR"));
  EXPECT_TRUE(pathExists(".hidden"));

  writeFile("TEMP.CMT", "x");
  table_.openRecordFile("temp.cmt", 2, 804);
  EXPECT_TRUE(raisesError(err::kFileAlreadyOpen, [&] { table_.deleteFile("TEMP.CMT"); }));
  EXPECT_TRUE(raisesError(err::kFileAlreadyOpen, [&] { table_.deleteFileIfPresent("TEMP.CMT"); }));
  EXPECT_TRUE(pathExists("TEMP.CMT"));
  table_.closeAll();
  EXPECT_TRUE(table_.deleteFileIfPresent("temp.cmt"));
  EXPECT_FALSE(pathExists("TEMP.CMT"));
}

// A wildcard deletes every normal file it matches and nothing else.
TEST_F(FileNamesTest, DeleteWildcard) {
  writeFile("A.CMT", "x");
  writeFile("b.cmt", "x");
  writeFile("C.USR", "x");
  writeFile(".d.cmt", "x");
  makeDirectory("E.CMT");
  table_.deleteFile("*.CMT");
  EXPECT_FALSE(pathExists("A.CMT"));
  EXPECT_FALSE(pathExists("b.cmt"));
  EXPECT_TRUE(pathExists("C.USR"));
  EXPECT_TRUE(pathExists(".d.cmt"));
  EXPECT_TRUE(pathExists("E.CMT"));
  EXPECT_TRUE(raisesError(err::kFileNotFound, [&] { table_.deleteFile("*.CMT"); }));
}

// In a directory the program may not change, deleting and replacing are 75 and
// leave every file as it was; a rename refused so is 5.
TEST_F(FileNamesTest, AccessDenied) {
  ASSERT_EQ(::chmod(".", 0755), 0);
  makeDirectory("LOCKED");
  writeFile("LOCKED/kesmer.cmt", "old");
  writeFile("LOCKED/TEMP.CMT", "new");
  ASSERT_EQ(::chmod("LOCKED", 0555), 0);
  int failures = runWithoutPrivileges([] {
    FileTable table;
    int failed = 0;
    failed +=
        !raisesError(err::kPathFileAccessError, [&] { table.deleteFile("LOCKED\\KESMER.CMT"); });
    failed += !raisesError(err::kPathFileAccessError,
                           [&] { table.replaceFile("LOCKED\\TEMP.CMT", "LOCKED\\KESMER.CMT"); });
    failed += !raisesError(err::kIllegalFunctionCall,
                           [&] { table.renameFile("LOCKED\\TEMP.CMT", "LOCKED\\OTHER.CMT"); });
    return failed;
  });
  EXPECT_EQ(failures, 0);
  ::chmod("LOCKED", 0755);
  EXPECT_EQ(readFile("LOCKED/kesmer.cmt"), "old");
  EXPECT_EQ(readFile("LOCKED/TEMP.CMT"), "new");
  EXPECT_FALSE(pathExists("LOCKED/OTHER.CMT"));
}

// renameFile gives the new file its upper-case 8.3 name and never replaces a file.
TEST_F(FileNamesTest, Rename) {
  writeFile("temp.cmt", "new");
  table_.renameFile("TEMP.CMT", "kesmer.cmt");
  EXPECT_EQ(readFile("KESMER.CMT"), "new");
  EXPECT_FALSE(pathExists("temp.cmt"));

  writeFile("OTHER.CMT", "other");
  writeFile("lower.cmt", "lower");
  EXPECT_TRUE(
      raisesError(err::kFileAlreadyExists, [&] { table_.renameFile("OTHER.CMT", "KESMER.CMT"); }));
  EXPECT_TRUE(
      raisesError(err::kFileAlreadyExists, [&] { table_.renameFile("OTHER.CMT", "LOWER.CMT"); }));
  EXPECT_EQ(readFile("KESMER.CMT"), "new");
  EXPECT_EQ(readFile("lower.cmt"), "lower");
  EXPECT_TRUE(raisesError(err::kFileNotFound, [&] { table_.renameFile("MISSING.CMT", "X.CMT"); }));
  EXPECT_TRUE(raisesError(err::kPathNotFound, [&] { table_.renameFile("NODIR\\A", "X.CMT"); }));
  EXPECT_TRUE(raisesError(err::kPathNotFound, [&] { table_.renameFile("OTHER.CMT", "NODIR\\X"); }));
  EXPECT_TRUE(raisesError(err::kBadFileName, [&] { table_.renameFile("OTHER.CMT", "*.CMT"); }));
  EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.renameFile("OTHER.CMT", ""); }));

  table_.openRecordFile("OTHER.CMT", 1, 804);
  EXPECT_TRUE(raisesError(err::kFileAlreadyOpen, [&] { table_.renameFile("other.cmt", "X.CMT"); }));
  EXPECT_TRUE(
      raisesError(err::kFileAlreadyOpen, [&] { table_.renameFile("lower.cmt", "OTHER.CMT"); }));
  table_.closeAll();

  makeDirectory("SUBDIR");
  table_.renameFile("OTHER.CMT", "subdir\\moved.cmt");
  EXPECT_EQ(readFile("SUBDIR/MOVED.CMT"), "other");
}

// A rename to another file system is 74 and leaves the file where it was.
TEST_F(FileNamesTest, RenameAcrossFileSystems) {
  ForeignFile foreign("far");
  if (foreign.path().empty()) GTEST_SKIP() << "no second file system at hand";
  EXPECT_TRUE(
      raisesError(err::kRenameAcrossDisks, [&] { table_.renameFile(foreign.path(), "NEAR.DAT"); }));
  EXPECT_TRUE(raisesError(err::kRenameAcrossDisks,
                          [&] { table_.replaceFile(foreign.path(), "NEAR.DAT"); }));
  EXPECT_EQ(readFile(foreign.path()), "far");
  EXPECT_FALSE(pathExists("NEAR.DAT"));
}

// replaceFile puts the source in place of the target under the target's own name
// on disk, and a refused replace leaves both files as they were.
TEST_F(FileNamesTest, Replace) {
  writeFile("kesmer.cmt", "old");
  writeFile("TEMP.CMT", "new");
  // The door's file may belong to the door's user with its own permissions: the
  // replacement keeps them.
  ASSERT_EQ(::chmod("kesmer.cmt", 0640), 0);
  ASSERT_EQ(::chown("kesmer.cmt", 65534, 65534), 0) << "tests run as root";
  table_.replaceFile("TEMP.CMT", "KESMER.CMT");
  EXPECT_EQ(readFile("kesmer.cmt"), "new");
  struct stat replaced {};
  ASSERT_EQ(::stat("kesmer.cmt", &replaced), 0);
  EXPECT_EQ(replaced.st_mode & 07777, 0640u);
  EXPECT_EQ(replaced.st_uid, 65534u);
  EXPECT_EQ(replaced.st_gid, 65534u);
  EXPECT_FALSE(pathExists("KESMER.CMT"));
  EXPECT_FALSE(pathExists("TEMP.CMT"));

  // No target yet: it gets the upper-case 8.3 name.
  writeFile("temp.cmt", "first");
  table_.replaceFile("temp.cmt", "fresh.cmt");
  EXPECT_EQ(readFile("FRESH.CMT"), "first");

  EXPECT_TRUE(
      raisesError(err::kFileNotFound, [&] { table_.replaceFile("TEMP.CMT", "KESMER.CMT"); }));
  EXPECT_TRUE(
      raisesError(err::kPathNotFound, [&] { table_.replaceFile("FRESH.CMT", "NODIR\\A"); }));
  EXPECT_TRUE(raisesError(err::kBadFileName, [&] { table_.replaceFile("FRESH.CMT", "A?"); }));

  makeDirectory("TARGET.DIR");
  writeFile("TARGET.DIR/inside", "x");
  EXPECT_TRUE(raisesError(err::kPathFileAccessError,
                          [&] { table_.replaceFile("FRESH.CMT", "TARGET.DIR"); }));

  // The source must be closed (complete); the target may stay open under a lock.
  table_.openForInput("FRESH.CMT", 1);
  EXPECT_TRUE(
      raisesError(err::kFileAlreadyOpen, [&] { table_.replaceFile("FRESH.CMT", "KESMER.CMT"); }));
  table_.closeAll();

  EXPECT_EQ(readFile("kesmer.cmt"), "new");
  EXPECT_EQ(readFile("FRESH.CMT"), "first");
  EXPECT_EQ(readFile("TARGET.DIR/inside"), "x");
}

}  // namespace
}  // namespace kesmaint
