// Record files through the file table: opening, counting, reading and writing.
#include "files/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "files/file_table.h"
#include "files/files_testutil.h"

namespace kesmaint {
namespace {

using Bytes = std::vector<std::uint8_t>;

class RecordFileTest : public TempDirTest {
 protected:
  Bytes read(int number, std::int64_t record, std::size_t length) {
    Bytes buffer(length, 0xEE);
    table_.readRecord(number, record, buffer);
    return buffer;
  }

  FileTable table_;
};

// Bytes `first` up to (not including) `last` of the pattern written by patterned().
Bytes slice(const std::string& text, std::size_t first, std::size_t last) {
  return Bytes(text.begin() + static_cast<std::ptrdiff_t>(first),
               text.begin() + static_cast<std::ptrdiff_t>(last));
}

std::string patterned(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('A' + i % 23));
  return text;
}

// A missing file is created empty under its upper-case 8.3 name, with the mode
// any new file gets.
TEST_F(RecordFileTest, OpenCreatesMissingFile) {
  table_.openRecordFile("kesmer.usr", 1, 257);
  table_.openRecordFile("abcdefghijkl", 2, 257);
  EXPECT_EQ(table_.recordCount(1), 0);
  EXPECT_TRUE(pathExists("KESMER.USR"));
  EXPECT_FALSE(pathExists("kesmer.usr"));
  EXPECT_TRUE(pathExists("ABCDEFGH.IJK"));
  struct stat info {};
  ASSERT_EQ(::stat("KESMER.USR", &info), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(info.st_size, 0);
}

// An existing file keeps every byte, whatever its length and whatever the case of
// its name; it is found, not created again.
TEST_F(RecordFileTest, OpenNeverTruncates) {
  std::string content = patterned(1000);
  writeFile("KEsmer.ToT", content);
  table_.openRecordFile("KEsmer.ToT", 1, 5140);
  table_.openRecordFile("KESMER.TOT", 2, 300);
  EXPECT_EQ(table_.recordCount(1), 0);
  EXPECT_EQ(table_.recordCount(2), 3);
  table_.closeAll();
  EXPECT_EQ(readFile("KEsmer.ToT"), content);
  EXPECT_FALSE(pathExists("KESMER.TOT"));
}

// 600 bytes hold two records of 257; the last 86 bytes are no record. Records
// wholly or partly beyond the end read as zeros.
TEST_F(RecordFileTest, CountAndReadsBeyondTheEnd) {
  std::string content = patterned(600);
  writeFile("KESMER.USR", content);
  writeFile("SHORT.DAT", content.substr(0, 100));
  table_.openRecordFile("KESMER.USR", 1, 257);
  table_.openRecordFile("SHORT.DAT", 2, 257);
  EXPECT_EQ(table_.recordCount(1), 2);
  EXPECT_EQ(table_.recordCount(2), 0);

  EXPECT_EQ(read(1, 1, 257), slice(content, 0, 257));
  EXPECT_EQ(read(1, 2, 257), slice(content, 257, 514));
  Bytes tail = slice(content, 514, 600);
  tail.resize(257, 0);
  EXPECT_EQ(read(1, 3, 257), tail);
  EXPECT_EQ(read(1, 4, 257), Bytes(257, 0));
  EXPECT_EQ(read(1, 1000, 257), Bytes(257, 0));
  Bytes partial = slice(content, 0, 100);
  partial.resize(257, 0);
  EXPECT_EQ(read(2, 1, 257), partial);

  writeFile("TWO.DAT", content.substr(0, 514));
  table_.openRecordFile("TWO.DAT", 3, 257);
  EXPECT_EQ(table_.recordCount(3), 2);
  EXPECT_EQ(read(3, 3, 257), Bytes(257, 0));
}

// Writing record count+1 appends exactly one record; rewriting a record changes
// its bytes and nothing around it, the tail that is no record included.
TEST_F(RecordFileTest, WritesInPlace) {
  table_.openRecordFile("NEW.DAT", 1, 257);
  Bytes first(257, 0x11);
  Bytes second(257, 0x22);
  table_.writeRecord(1, 1, first);
  EXPECT_EQ(readFile("NEW.DAT").size(), 257u);
  EXPECT_EQ(table_.recordCount(1), 1);
  table_.writeRecord(1, table_.recordCount(1) + 1, second);
  EXPECT_EQ(table_.recordCount(1), 2);
  EXPECT_EQ(read(1, 2, 257), second);

  std::string content = patterned(600);
  writeFile("OLD.DAT", content);
  table_.openRecordFile("OLD.DAT", 2, 257);
  table_.writeRecord(2, 2, second);
  std::string expected = content;
  expected.replace(257, 257, std::string(257, '\x22'));
  EXPECT_EQ(readFile("OLD.DAT"), expected);
}

// Record numbers below 1, or whose offset needs more than 32 bits, are 63 for
// every record operation.
TEST_F(RecordFileTest, BadRecordNumbers) {
  table_.openRecordFile("BIG.DAT", 1, 32767);
  Bytes buffer(32767);
  // Record 131077 starts at 131076 * 32767 = 2^32 - 4; record 131078 beyond 2^32.
  for (std::int64_t record :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{131078}, std::int64_t{1} << 40}) {
    SCOPED_TRACE(record);
    EXPECT_TRUE(raisesError(err::kBadRecordNumber, [&] { table_.readRecord(1, record, buffer); }));
    EXPECT_TRUE(raisesError(err::kBadRecordNumber, [&] { table_.writeRecord(1, record, buffer); }));
    EXPECT_TRUE(raisesError(err::kBadRecordNumber, [&] { table_.lockRecord(1, record); }));
    EXPECT_TRUE(raisesError(err::kBadRecordNumber, [&] { table_.unlockRecord(1, record); }));
  }
  table_.readRecord(1, 131077, buffer);
  EXPECT_EQ(buffer, Bytes(32767, 0));
  EXPECT_EQ(table_.recordCount(1), 0);
}

// Numbers, lengths and names refused at open, and operations on numbers that do
// not name an open record file.
TEST_F(RecordFileTest, NumberAndModeErrors) {
  writeFile("TEXT.TXT", "line\r\n");
  makeDirectory("SUBDIR");
  table_.openForInput("TEXT.TXT", 1);
  table_.openRecordFile("DATA.DAT", 2, 10);
  Bytes buffer(10);

  EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.openRecordFile("", 3, 10); }));
  EXPECT_TRUE(raisesError(err::kBadFileName, [&] { table_.openRecordFile("A<B", 3, 10); }));
  EXPECT_TRUE(raisesError(err::kDeviceUnavailable, [&] { table_.openRecordFile("C:A", 3, 10); }));
  EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.openRecordFile("A", 0, 10); }));
  EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.openRecordFile("A", 256, 10); }));
  EXPECT_TRUE(raisesError(err::kFileAlreadyOpen, [&] { table_.openRecordFile("A", 1, 10); }));
  EXPECT_TRUE(raisesError(err::kFileAlreadyOpen, [&] { table_.openRecordFile("A", 2, 10); }));
  EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [&] { table_.openRecordFile("A", 3, 0); }));
  EXPECT_TRUE(
      raisesError(err::kIllegalFunctionCall, [&] { table_.openRecordFile("A", 3, 32768); }));
  EXPECT_TRUE(
      raisesError(err::kPathFileAccessError, [&] { table_.openRecordFile("SUBDIR", 3, 10); }));
  EXPECT_TRUE(raisesError(err::kPathNotFound, [&] { table_.openRecordFile("NODIR\\A", 3, 10); }));
  EXPECT_FALSE(pathExists("A"));

  // A text file's number.
  EXPECT_TRUE(raisesError(err::kBadFileMode, [&] { table_.readRecord(1, 1, buffer); }));
  EXPECT_TRUE(raisesError(err::kBadFileMode, [&] { table_.writeRecord(1, 1, buffer); }));
  EXPECT_TRUE(raisesError(err::kBadFileMode, [&] { table_.lockRecord(1, 1); }));
  EXPECT_TRUE(raisesError(err::kBadFileMode, [&] { table_.unlockRecord(1, 1); }));
  EXPECT_TRUE(raisesError(err::kBadFileMode, [&] { table_.recordCount(1); }));
  EXPECT_EQ(readFile("TEXT.TXT"), "line\r\n");
  // A free number, or one outside the table.
  for (int number : {3, 0, 300}) {
    SCOPED_TRACE(number);
    EXPECT_TRUE(
        raisesError(err::kBadFileNameOrNumber, [&] { table_.readRecord(number, 1, buffer); }));
    EXPECT_TRUE(
        raisesError(err::kBadFileNameOrNumber, [&] { table_.writeRecord(number, 1, buffer); }));
    EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.lockRecord(number, 1); }));
    EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.unlockRecord(number, 1); }));
    EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.recordCount(number); }));
  }
  // A buffer that is not one record long is the caller's fault.
  Bytes shortBuffer(9);
  EXPECT_TRUE(
      raisesError(err::kIllegalFunctionCall, [&] { table_.readRecord(2, 1, shortBuffer); }));
  EXPECT_TRUE(
      raisesError(err::kIllegalFunctionCall, [&] { table_.writeRecord(2, 1, shortBuffer); }));
  EXPECT_EQ(table_.recordCount(2), 0);
}

// After closeAll every number can be opened again, 1 and 2 included.
TEST_F(RecordFileTest, CloseAllFreesNumbers) {
  table_.openRecordFile("A.DAT", 1, 10);
  table_.openRecordFile("B.DAT", 2, 10);
  table_.lockRecord(1, 1);
  table_.closeAll();
  table_.openRecordFile("B.DAT", 1, 20);
  table_.openRecordFile("A.DAT", 2, 20);
  table_.lockRecord(2, 1);
}

// Locks are taken and given back one record at a time: a second lock on a record
// this file holds, an unlock of one it does not, or a record lock mixed with the
// tail lock is the program's own fault, told apart from a lock someone else holds.
TEST_F(RecordFileTest, LockBookkeeping) {
  table_.openRecordFile("A.DAT", 1, 10);
  EXPECT_TRUE(raisesError(err::kInternalError, [&] { table_.unlockRecord(1, 1); }));
  table_.lockRecord(1, 1);
  table_.lockRecord(1, 2);
  EXPECT_TRUE(raisesError(err::kInternalError, [&] { table_.lockRecord(1, 1); }));
  table_.unlockRecord(1, 1);
  EXPECT_TRUE(raisesError(err::kInternalError, [&] { table_.unlockRecord(1, 1); }));
  table_.lockRecord(1, 1);
  table_.unlockRecord(1, 2);
  table_.unlockRecord(1, 1);

  table_.lockRecord(1, 3);
  EXPECT_TRUE(raisesError(err::kInternalError, [&] { table_.lockTail(1, 2); }));
  table_.unlockRecord(1, 3);
  table_.lockTail(1, 2);
  EXPECT_TRUE(raisesError(err::kInternalError, [&] { table_.lockRecord(1, 1); }));
}

// A write the disk cannot take whole closes the file and raises 61 "Disk full".
TEST_F(RecordFileTest, DiskFullClosesTheFile) {
  if (!pathExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(::symlink("/dev/full", "FULL.DAT"), 0);
  table_.openRecordFile("FULL.DAT", 1, 10);
  table_.lockRecord(1, 1);
  Bytes buffer(10, 1);
  EXPECT_TRUE(raisesError(err::kDiskFull, [&] { table_.writeRecord(1, 1, buffer); }));
  EXPECT_TRUE(raisesError(err::kBadFileNameOrNumber, [&] { table_.recordCount(1); }));
  table_.openRecordFile("OTHER.DAT", 1, 10);
}

}  // namespace
}  // namespace kesmaint
