// Deleting by name, making a record file afresh, putting one file in place of
// another, and the symbolic links a directory others can write to may hold.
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

constexpr int kRecordLength = 3;
constexpr uid_t kNobody = 65534;

class FileNamesTest : public TempDirTest {
 protected:
  FileTable table_;
};

struct stat linkStatus(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// A file outside the scratch directory, which nothing the table does there may
// create, write, or give another owner or mode.
class OutsideFile {
 public:
  OutsideFile() : path_((directory_.path() / "victim").string()) {}
  const std::string& path() const { return path_; }

  // Writes "outside" with mode 0600, owned by root where the test runs as root.
  void create() {
    writeFile(path_, "outside");
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  }
  // Whether it is still as create() left it.
  ::testing::AssertionResult untouched() const {
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0) return ::testing::AssertionFailure() << "gone";
    if (readFile(path_) != "outside") return ::testing::AssertionFailure() << "written";
    if ((info.st_mode & 07777) != 0600) return ::testing::AssertionFailure() << "chmodded";
    if (info.st_uid != ::geteuid()) return ::testing::AssertionFailure() << "chowned";
    return ::testing::AssertionSuccess();
  }

 private:
  ScratchDir directory_;
  std::string path_;
};

// removeFileHeldOpen takes the name away at once but keeps the file itself until
// its descriptor closes; a symbolic link is removed, never what it leads to.
TEST_F(FileNamesTest, RemoveHeldOpen) {
  writeFile("kesmaint.unc", "kept");
  {
    const FileDescriptor held = table_.removeFileHeldOpen("KESMAINT.UNC");
    EXPECT_FALSE(pathExists("kesmaint.unc"));
    ASSERT_TRUE(held.isOpen());
    struct stat info {};
    ASSERT_EQ(::fstat(held.get(), &info), 0);
    EXPECT_EQ(info.st_nlink, 0u);
    EXPECT_EQ(info.st_size, 4);
  }
  EXPECT_FALSE(table_.removeFileHeldOpen("KESMAINT.UNC").isOpen());

  OutsideFile outside;
  outside.create();
  makeLink(outside.path(), "KESMAINT.UND");
  table_.removeFileHeldOpen("KESMAINT.UND");
  EXPECT_FALSE(pathExists("KESMAINT.UND"));
  EXPECT_TRUE(outside.untouched());
}

// deleteFileIfPresent finds the file as opening does, takes only normal files,
// refuses a file open here, and says false when nothing matches; a wildcard takes
// every normal file it matches. A symbolic link is removed, never what it leads to.
TEST_F(FileNamesTest, Delete) {
  writeFile("kesmer.cmt", "x");
  EXPECT_TRUE(table_.deleteFileIfPresent("KESMER.CMT"));
  EXPECT_FALSE(pathExists("kesmer.cmt"));
  EXPECT_FALSE(table_.deleteFileIfPresent("KESMER.CMT"));

  makeDirectory("SUBDIR");
  writeFile(".hidden", "x");
  EXPECT_FALSE(table_.deleteFileIfPresent("SUBDIR"));
  EXPECT_FALSE(table_.deleteFileIfPresent(".hidden"));
  EXPECT_TRUE(raisesError(err::kPathNotFound, [&] { table_.deleteFileIfPresent("NODIR\\X"); }));
  EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.deleteFileIfPresent(""); }));
  EXPECT_TRUE(raisesError(err::kBadFileName, [&] { table_.deleteFileIfPresent("A|B"); }));
  EXPECT_TRUE(pathExists("SUBDIR"));
  EXPECT_TRUE(pathExists(".hidden"));

  writeFile("TEMP.CMT", "x");
  table_.openRecordFile("temp.cmt", 2, 804);
  EXPECT_TRUE(raisesError(err::kFileAlreadyOpen, [&] { table_.deleteFileIfPresent("TEMP.CMT"); }));
  EXPECT_TRUE(pathExists("TEMP.CMT"));
  table_.closeAll();

  writeFile("A.CMT", "x");
  writeFile("b.cmt", "x");
  writeFile("C.USR", "x");
  makeDirectory("E.CMT");
  OutsideFile outside;
  outside.create();
  makeLink(outside.path(), "LINKED.CMT");
  EXPECT_TRUE(table_.deleteFileIfPresent("*.CMT"));
  for (const char* gone : {"A.CMT", "b.cmt", "TEMP.CMT", "LINKED.CMT"}) {
    EXPECT_FALSE(pathExists(gone)) << gone;
  }
  EXPECT_TRUE(pathExists("C.USR"));
  EXPECT_TRUE(pathExists("E.CMT"));
  EXPECT_TRUE(outside.untouched());
  EXPECT_FALSE(table_.deleteFileIfPresent("*.CMT"));
}

// createRecordFile removes whatever holds the name (any letter case; a symbolic
// link itself, dangling or not) and makes an empty file of its own, never through
// a link and never over a file open here.
TEST_F(FileNamesTest, CreateRemovesWhatHoldsTheName) {
  OutsideFile outside;
  struct Case {
    const char* name;
    bool outsideExists;  // the stale entry is a link to the outside file
    bool isLink;
  };
  const Case cases[] = {
      {"temp.cmt", false, false},
      {"TEMP.CMT", false, true},  // leads nowhere: would be created outside
      {"Temp.Cmt", true, true},   // leads to a file: would be written outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.outsideExists) outside.create();
    if (c.isLink) {
      makeLink(outside.path(), c.name);
    } else {
      writeFile(c.name, "stale records");
    }
    table_.createRecordFile("TEMP.CMT", 2, kRecordLength);
    table_.writeRecord(2, 1, std::vector<std::uint8_t>{'n', 'e', 'w'});
    table_.closeAll();
    EXPECT_TRUE(S_ISREG(linkStatus("TEMP.CMT").st_mode));
    EXPECT_EQ(readFile("TEMP.CMT"), "new");
    if (c.outsideExists) {
      EXPECT_TRUE(outside.untouched());
    } else {
      EXPECT_FALSE(pathExists(outside.path()));
    }
    ASSERT_EQ(::unlink("TEMP.CMT"), 0);
  }

  writeFile("TEMP.CMT", "open");
  table_.openRecordFile("TEMP.CMT", 1, kRecordLength);
  EXPECT_TRUE(raisesError(err::kFileAlreadyOpen,
                          [&] { table_.createRecordFile("temp.cmt", 2, kRecordLength); }));
  EXPECT_TRUE(raisesError(err::kFileAlreadyOpen,
                          [&] { table_.createRecordFile("OTHER.CMT", 1, kRecordLength); }));
  table_.closeAll();
  EXPECT_EQ(readFile("TEMP.CMT"), "open");
  makeDirectory("TEMP.DIR");
  EXPECT_TRUE(raisesError(err::kFileAlreadyExists,
                          [&] { table_.createRecordFile("TEMP.DIR", 2, kRecordLength); }));
}

// A record file reached through a symbolic link: followed when this program's user
// made the link (and replaced by the link's name alone), refused (75, nothing
// written) when somebody else did, and never created through.
TEST_F(FileNamesTest, RecordFileThroughALink) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  OutsideFile outside;
  makeLink(outside.path(), "KESMER.CMT");
  EXPECT_TRUE(raisesError(err::kPathNotFound,
                          [&] { table_.openRecordFile("KESMER.CMT", 1, kRecordLength); }));
  EXPECT_FALSE(pathExists(outside.path()));

  outside.create();
  table_.openRecordFile("KESMER.CMT", 1, kRecordLength);
  EXPECT_EQ(table_.recordCount(1), 2);  // "outside": two whole records of three
  // Replaced, the name holds the new file and the link alone is gone.
  table_.createRecordFile("TEMP.CMT", 2, kRecordLength);
  table_.replaceFile(2, 1);
  table_.closeAll();
  EXPECT_TRUE(S_ISREG(linkStatus("KESMER.CMT").st_mode));
  EXPECT_FALSE(pathExists("TEMP.CMT"));
  EXPECT_TRUE(outside.untouched());
  ASSERT_EQ(::unlink("KESMER.CMT"), 0);
  makeLink(outside.path(), "KESMER.CMT");

  ASSERT_EQ(::lchown("KESMER.CMT", kNobody, kNobody), 0);
  EXPECT_TRUE(raisesError(err::kPathFileAccessError,
                          [&] { table_.openRecordFile("KESMER.CMT", 1, kRecordLength); }));
  EXPECT_TRUE(outside.untouched());
}

// replaceFile puts the copy in place of the target under the target's own name on
// disk, with the target's owner and mode; the copy's number becomes free, the
// target stays open.
TEST_F(FileNamesTest, Replace) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  writeFile("kesmer.cmt", "old");
  // The door's file may belong to the door's user with its own permissions: the
  // replacement keeps them.
  ASSERT_EQ(::chmod("kesmer.cmt", 0640), 0);
  ASSERT_EQ(::chown("kesmer.cmt", kNobody, kNobody), 0);
  table_.openRecordFile("KESMER.CMT", 1, kRecordLength);
  table_.createRecordFile("TEMP.CMT", 2, kRecordLength);
  table_.writeRecord(2, 1, std::vector<std::uint8_t>{'n', 'e', 'w'});
  table_.lockTail(1, 2);
  table_.replaceFile(2, 1);
  EXPECT_EQ(readFile("kesmer.cmt"), "new");
  const struct stat replaced = linkStatus("kesmer.cmt");
  EXPECT_TRUE(S_ISREG(replaced.st_mode));
  EXPECT_EQ(replaced.st_mode & 07777, 0640u);
  EXPECT_EQ(replaced.st_uid, kNobody);
  EXPECT_EQ(replaced.st_gid, kNobody);
  EXPECT_FALSE(pathExists("KESMER.CMT"));
  EXPECT_FALSE(pathExists("TEMP.CMT"));
  EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.recordCount(2); }));
  EXPECT_EQ(table_.recordCount(1), 1);  // the old file, still open and locked

  // Only two open record files can be put one in place of the other.
  table_.closeAll();
  table_.openRecordFile("KESMER.CMT", 1, kRecordLength);
  writeFile("NOTES.TXT", "x");
  table_.openForInput("NOTES.TXT", 3);
  EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.replaceFile(2, 1); }));
  EXPECT_TRUE(raisesError(err::kBadFileMode, [&] { table_.replaceFile(3, 1); }));
  EXPECT_TRUE(raisesError(err::kBadFileMode, [&] { table_.replaceFile(1, 3); }));
  table_.closeAll();
  EXPECT_EQ(readFile("kesmer.cmt"), "new");
}

// A symbolic link swapped in for the copy after it was written: the target keeps
// its file (and stays no link), the file the link leads to is not written, given
// an owner or a mode, and the report is 58.
TEST_F(FileNamesTest, ReplaceRefusesASwappedInLink) {
  OutsideFile outside;
  outside.create();
  writeFile("KESMER.CMT", "old");
  ASSERT_EQ(::chmod("KESMER.CMT", 0666), 0);
  table_.openRecordFile("KESMER.CMT", 1, kRecordLength);
  table_.createRecordFile("TEMP.CMT", 2, kRecordLength);
  table_.writeRecord(2, 1, std::vector<std::uint8_t>{'n', 'e', 'w'});
  ASSERT_EQ(::unlink("TEMP.CMT"), 0);
  makeLink(outside.path(), "TEMP.CMT");
  EXPECT_TRUE(raisesError(err::kFileAlreadyExists, [&] { table_.replaceFile(2, 1); }));
  table_.closeAll();
  EXPECT_TRUE(S_ISREG(linkStatus("KESMER.CMT").st_mode));
  EXPECT_EQ(readFile("KESMER.CMT"), "old");
  EXPECT_TRUE(S_ISLNK(linkStatus("TEMP.CMT").st_mode));
  EXPECT_TRUE(outside.untouched());
}

// In a directory the program may not change, deleting, creating and replacing are
// 75 and leave every file as it was.
TEST_F(FileNamesTest, AccessDenied) {
  ASSERT_EQ(::chmod(".", 0755), 0);
  makeDirectory("LOCKED");
  writeFile("LOCKED/kesmer.cmt", "old");
  writeFile("LOCKED/TEMP.CMT", "new");
  ASSERT_EQ(::chmod("LOCKED/kesmer.cmt", 0666), 0);
  ASSERT_EQ(::chmod("LOCKED/TEMP.CMT", 0666), 0);
  ASSERT_EQ(::chmod("LOCKED", 0555), 0);
  int failures = runWithoutPrivileges([] {
    FileTable table;
    int failed = 0;
    failed += !raisesError(err::kPathFileAccessError,
                           [&] { table.deleteFileIfPresent("LOCKED\\KESMER.CMT"); });
    failed += !raisesError(err::kPathFileAccessError,
                           [&] { table.createRecordFile("LOCKED\\TEMP.CMT", 2, kRecordLength); });
    table.openRecordFile("LOCKED\\KESMER.CMT", 1, kRecordLength);
    table.openRecordFile("LOCKED\\TEMP.CMT", 2, kRecordLength);
    failed += !raisesError(err::kPathFileAccessError, [&] { table.replaceFile(2, 1); });
    return failed;
  });
  EXPECT_EQ(failures, 0);
  ::chmod("LOCKED", 0755);
  EXPECT_EQ(readFile("LOCKED/kesmer.cmt"), "old");
  EXPECT_EQ(readFile("LOCKED/TEMP.CMT"), "new");
}

// A replacement across file systems is 74 and leaves both files where they were.
TEST_F(FileNamesTest, ReplaceAcrossFileSystems) {
  struct stat here {}, shm{};
  if (::stat(".", &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  std::string far = "/dev/shm/kesfiles.XXXXXX";
  const int fd = ::mkstemp(far.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  writeFile(far, "far");
  writeFile("NEAR.DAT", "near");
  table_.openRecordFile(far, 1, kRecordLength);
  table_.openRecordFile("NEAR.DAT", 2, kRecordLength);
  EXPECT_TRUE(raisesError(err::kRenameAcrossDisks, [&] { table_.replaceFile(1, 2); }));
  table_.closeAll();
  EXPECT_EQ(readFile(far), "far");
  EXPECT_EQ(readFile("NEAR.DAT"), "near");
  ::unlink(far.c_str());
}

}  // namespace
}  // namespace kesmaint
