// The text side of the file table, and how names find files on disk.
#include "files/file_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/fatal_error.h"
#include "files/files_testutil.h"

namespace kesmaint {
namespace {

class FileTableTest : public TempDirTest {
 protected:
  // The first line of the file that `name` opens.
  std::string firstLine(const std::string& name) {
    table_.openForInput(name, 1);
    std::string line = table_.readLine(1);
    table_.closeAll();
    return line;
  }

  FileTable table_;
};

// DOS names find files whatever the case on disk; an exact spelling wins over one
// that differs only in case.
TEST_F(FileTableTest, NamesMatchWithoutRegardToCase) {
  writeFile("Door.Cfg", "mixed\r\n");
  EXPECT_EQ(firstLine("door.cfg"), "mixed");
  EXPECT_EQ(firstLine("DOOR.CFG"), "mixed");
  writeFile("DOOR.CFG", "upper\r\n");
  writeFile("door.cfg", "lower\r\n");
  EXPECT_EQ(firstLine("door.cfg"), "lower");
  EXPECT_EQ(firstLine("Door.Cfg"), "mixed");
  EXPECT_EQ(firstLine("DOOR.cfg"), "upper");  // the upper-cased name exists exactly
}

// A long Linux name works when written out; otherwise the name is fitted to 8.3.
TEST_F(FileTableTest, LongNamesAndEightThree) {
  writeFile("configuration.settings.txt", "long\r\n");
  EXPECT_EQ(firstLine("CONFIGURATION.SETTINGS.TXT"), "long");
  EXPECT_TRUE(table_.fileExists("configuration.settings.txt"));
  writeFile("abcdefgh.ijk", "fitted\r\n");
  EXPECT_EQ(firstLine("ABCDEFGHIJKL"), "fitted");
  EXPECT_EQ(firstLine("abcdefghijklmnop"), "fitted");
  EXPECT_EQ(firstLine("abcdefgh.ijklm"), "fitted");
  // As written wins over the fitted form.
  writeFile("ABCDEFGHIJKL", "as written\r\n");
  EXPECT_EQ(firstLine("abcdefghijkl"), "as written");
}

// Directories on the path match the same way, with either separator.
TEST_F(FileTableTest, PathsMatchElementByElement) {
  makeDirectory("Door");
  makeDirectory("Door/Data");
  writeFile("Door/Data/Kesmer.Mnu", "menu\r\n");
  EXPECT_EQ(firstLine("DOOR\\DATA\\KESMER.MNU"), "menu");
  EXPECT_EQ(firstLine("door/data\\kesmer.mnu"), "menu");
  EXPECT_EQ(firstLine("door\\..\\Door\\.\\data\\kesmer.mnu"), "menu");
  EXPECT_EQ(firstLine((tempDir_.path() / "DOOR/DATA/KESMER.MNU").string()), "menu");
}

// Every refusal of openForInput with its error code.
TEST_F(FileTableTest, OpenForInputRefusals) {
  writeFile("PLAIN.TXT", "x\r\n");
  makeDirectory("SUBDIR");
  struct Case {
    std::string name;
    int number;
    int code;
  };
  const Case cases[] = {
      {"", 1, err::kBadFileNameOrNumber},
      {"PLAIN.TXT", 0, err::kBadFileNameOrNumber},
      {"PLAIN.TXT", 256, err::kBadFileNameOrNumber},
      {"PLAIN.TXT", -1, err::kBadFileNameOrNumber},
      {"PL+AIN.TXT", 1, err::kBadFileName},
      {"*.*", 1, err::kBadFileName},
      {"PLAIN.TX?", 1, err::kBadFileName},
      {"ABCDEFGHIJ.TXT", 1, err::kBadFileName},
      {"SUBDIR\\", 1, err::kBadFileName},
      {"C:PLAIN.TXT", 1, err::kDeviceUnavailable},
      {"MISSING.TXT", 1, err::kFileNotFound},
      {"SUBDIR", 1, err::kPathFileAccessError},
      {"..", 1, err::kPathFileAccessError},
      {"NODIR\\PLAIN.TXT", 1, err::kPathNotFound},
      {"PLAIN.TXT\\X", 1, err::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.name << "\" #" << c.number);
    EXPECT_TRUE(raisesError(c.code, [&] { table_.openForInput(c.name, c.number); }));
  }
  // Nothing of the above left a number taken.
  table_.openForInput("PLAIN.TXT", 1);
  EXPECT_TRUE(raisesError(err::kFileAlreadyOpen, [&] { table_.openForInput("PLAIN.TXT", 1); }));
  table_.openForInput("plain.txt", 255);
  EXPECT_EQ(table_.readLine(255), "x");
}

// A named pipe or a device in a text file's place is refused with 75 at once: it
// is no text file, and opening a pipe to read would otherwise wait for a writer.
// (The test holds the pipe open itself, so that a program that did not refuse it
// would not hang here but fail.)
TEST_F(FileTableTest, NotARegularFileIsRefused) {
  ASSERT_EQ(::mkfifo((tempDir_.path() / "PIPE.TXT").c_str(), 0600), 0);
  const int pipe = ::open((tempDir_.path() / "PIPE.TXT").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  ASSERT_EQ(::symlink("/dev/zero", (tempDir_.path() / "ZERO.TXT").c_str()), 0);
  for (const char* name : {"PIPE.TXT", "ZERO.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(raisesError(err::kPathFileAccessError, [&] { table_.openForInput(name, 1); }));
  }
  ::close(pipe);
}

// Access denied by permissions is 75: a file that may not be read, a read-only
// file opened for records, a file that may not be created.
TEST_F(FileTableTest, AccessDenied) {
  ASSERT_EQ(::chmod(".", 0755), 0);
  writeFile("SECRET.TXT", "x");
  writeFile("READONLY.DAT", "x");
  ASSERT_EQ(::chmod("SECRET.TXT", 0), 0);
  ASSERT_EQ(::chmod("READONLY.DAT", 0444), 0);
  int failures = runWithoutPrivileges([] {
    FileTable table;
    int failed = 0;
    failed += !raisesError(err::kPathFileAccessError, [&] { table.openForInput("secret.txt", 1); });
    failed += !raisesError(err::kPathFileAccessError,
                           [&] { table.openRecordFile("READONLY.DAT", 1, 10); });
    failed +=
        !raisesError(err::kPathFileAccessError, [&] { table.openRecordFile("NEW.DAT", 1, 10); });
    table.openForInput("READONLY.DAT", 1);
    return failed;
  });
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(pathExists("NEW.DAT"));
}

// With no descriptor left, opening is 67 "Too many files".
TEST_F(FileTableTest, NoDescriptorLeft) {
  writeFile("PLAIN.TXT", "x");
  int code = runInChild([] {
    FileTable table;
    rlimit limit{32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 254;
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    bool inputRefused =
        raisesError(err::kTooManyFiles, [&] { table.openForInput("PLAIN.TXT", 1); });
    bool recordRefused =
        raisesError(err::kTooManyFiles, [&] { table.openRecordFile("NEW.DAT", 2, 10); });
    return inputRefused && recordRefused ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

// The text operations go through the number: free numbers are 52, a record file's
// number is 54, and closeAll frees every number.
TEST_F(FileTableTest, TextOperationsByNumber) {
  writeFile("MENU.TXT", "one,two\r\nthree\r\n");
  table_.openForInput("MENU.TXT", 1);
  table_.openRecordFile("DATA.DAT", 2, 10);
  EXPECT_EQ(table_.readField(1), "one");
  EXPECT_EQ(table_.readField(1), "two");
  EXPECT_FALSE(table_.atEnd(1));
  EXPECT_EQ(table_.readLine(1), "three");
  EXPECT_TRUE(table_.atEnd(1));
  EXPECT_TRUE(raisesError(err::kInputPastEndOfFile, [&] { table_.readLine(1); }));

  for (int number : {3, 0, 256}) {
    SCOPED_TRACE(number);
    EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.readLine(number); }));
    EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.readField(number); }));
    EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.atEnd(number); }));
  }
  EXPECT_TRUE(raisesError(err::kBadFileMode, [&] { table_.readLine(2); }));
  EXPECT_TRUE(raisesError(err::kBadFileMode, [&] { table_.readField(2); }));
  EXPECT_TRUE(raisesError(err::kBadFileMode, [&] { table_.atEnd(2); }));
  // A file open here for writing is not opened as text too.
  EXPECT_TRUE(raisesError(err::kFileAlreadyOpen, [&] { table_.openForInput("data.dat", 3); }));

  table_.closeAll();
  EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.readLine(1); }));
  table_.openForInput("MENU.TXT", 2);
  table_.openForInput("DATA.DAT", 1);
  EXPECT_TRUE(table_.atEnd(1));
  table_.closeAll();
  table_.closeAll();  // nothing open: nothing to do
}

// The Ctrl-Z rule and blocks hold for a real file read through its descriptor.
TEST_F(FileTableTest, ReadsFileInBlocks) {
  std::string first(700, 'q');
  writeFile("BIG.TXT", first + "\r\nlast\032hidden\r\n");
  table_.openForInput("BIG.TXT", 7);
  EXPECT_EQ(table_.readLine(7), first);
  EXPECT_EQ(table_.readLine(7), "last");
  EXPECT_TRUE(table_.atEnd(7));
}

// fileExists: normal files only, wildcards in the last element, "*.*" for an
// empty last element, no error for a missing directory.
TEST_F(FileTableTest, FileExists) {
  makeDirectory("SUBDIR");
  writeFile(".hidden", "x");
  EXPECT_FALSE(table_.fileExists("*.*"));
  EXPECT_FALSE(table_.fileExists(""));
  EXPECT_FALSE(table_.fileExists("SUBDIR"));
  EXPECT_FALSE(table_.fileExists(".hidden"));
  EXPECT_FALSE(table_.fileExists(".HIDDEN"));
  writeFile("notes.txt", "x");
  writeFile("SUBDIR/Inner.Dat", "x");
  struct Case {
    const char* name;
    bool exists;
  };
  const Case cases[] = {
      {"NOTES.TXT", true},
      {"*.*", true},
      {"", true},
      {"*.TXT", true},
      {"N?TES.*", true},
      {"*.DAT", false},
      {"SUBDIR", false},
      {"SUBDIR\\", true},
      {"subdir/*.dat", true},
      {"subdir/inner.dat", true},
      {"NODIR\\*.*", false},
      {"NODIR\\NOTES.TXT", false},
      {"MISSING.TXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table_.fileExists(c.name), c.exists);
  }
  EXPECT_TRUE(raisesError(err::kBadFileName, [&] { table_.fileExists("NO|TES.TXT"); }));
  EXPECT_TRUE(raisesError(err::kBadFileName, [&] { table_.fileExists("NOTES\x07.TXT"); }));
  EXPECT_TRUE(raisesError(err::kBadFileName, [&] { table_.fileExists("*\\NOTES.TXT"); }));
  EXPECT_TRUE(raisesError(err::kDeviceUnavailable, [&] { table_.fileExists("C:NOTES.TXT"); }));
  // The existence test allows what opening refuses.
  EXPECT_TRUE(raisesError(err::kBadFileName, [&] { table_.openForInput("*.*", 1); }));
}

}  // namespace
}  // namespace kesmaint
