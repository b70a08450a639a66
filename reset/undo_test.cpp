#include "reset/undo.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "reset/reset_all.h"
#include "reset/reset_one.h"
#include "reset/reset_testutil.h"
#include "reset/undo_journal.h"
#include "reset/user_pass.h"

namespace kesmaint {
namespace {

using reset_testing::Bytes;
using reset_testing::commentRecordBytes;
using reset_testing::diskName;
using reset_testing::FrameRecorder;
using reset_testing::joinRecords;
using reset_testing::readFile;
using reset_testing::userRecordBytes;
using reset_testing::writeFile;

constexpr int kKesmer = 4;  // the kesmer the single resets clear

struct DoorFiles {
  Bytes users;
  Bytes totals;
  std::optional<Bytes> comments;
  bool operator==(const DoorFiles&) const = default;
};

DoorFiles readDoor() {
  DoorFiles door{readFile("KESMER.USR"), readFile("KEsmer.ToT"), std::nullopt};
  if (!diskName("KESMER.CMT").empty()) door.comments = readFile("KESMER.CMT");
  return door;
}

// Puts the door's files as `door` has them (a comments file only where it has one).
void writeDoor(const DoorFiles& door) {
  writeFile("KESMER.USR", door.users);
  writeFile("KEsmer.ToT", door.totals);
  if (door.comments) writeFile("KESMER.CMT", *door.comments);
}

void setInt16(Bytes& bytes, std::size_t offset, std::int16_t value) {
  auto raw = static_cast<std::uint16_t>(value);
  bytes[offset] = static_cast<std::uint8_t>(raw & 0xFFu);
  bytes[offset + 1] = static_cast<std::uint8_t>(raw >> 8);
}

std::int16_t int16At(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Offsets in the totals record of kesmer 4's tallies 1 and 2 and its counter.
constexpr std::size_t kTally1 = 502 * 3 + 2;
constexpr std::size_t kTally2 = 502 * 3 + 4;
constexpr std::size_t kCounter = 5020 + 2 * 3;

class Undo : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile("KESMER.USR",
              joinRecords({userRecordBytes("X12X34X56X", 1), userRecordBytes("          ", 2),
                           userRecordBytes("XXXXXXXXXX", 3), userRecordBytes(" 4 4 4 4 4", 4),
                           patternBytes<Bytes>(86, 5)}));
    Bytes totals = patternBytes<Bytes>(5140, 6);
    setInt16(totals, kTally1, 100);
    setInt16(totals, kTally2, 10);
    setInt16(totals, kCounter, 7);
    writeFile("KEsmer.ToT", totals);
    writeFile("KESMER.CMT", joinRecords({commentRecordBytes(2, 7), commentRecordBytes(4, 8),
                                         commentRecordBytes(4, 9), commentRecordBytes(7, 10),
                                         commentRecordBytes(4, 11), commentRecordBytes(1, 12)}));
    before_ = readDoor();
  }

  // Scope 0: choice 3, every kesmer; n: choice 2 on kesmer n.
  void reset(int scope) {
    FrameRecorder keys{"\r"};
    Console console{keys};
    if (scope == 0) {
      resetAllKesmers(console, files_);
    } else {
      resetOneKesmer(console, files_, scope);
    }
  }

  int undo() {
    lines_.clear();
    return undoLastReset(files_, [this](std::string_view line) { lines_.emplace_back(line); });
  }

  bool said(std::string_view text) const {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  ScratchDir dir_{ScratchDir::kEnter};
  FileTable files_;
  DoorFiles before_;
  std::vector<std::string> lines_;
};

class UndoEachReset : public Undo, public ::testing::WithParamInterface<int> {};

// With the door idle, an undo puts every file back byte for byte, leaves the journal
// alone in the directory, and a second undo finds nothing to do.
TEST_P(UndoEachReset, PutsTheFilesBackByteForByte) {
  reset(GetParam());
  ASSERT_NE(readDoor(), before_);
  ASSERT_EQ(undo(), kUndoDone);
  EXPECT_EQ(readDoor(), before_);
  EXPECT_EQ(dir_.names(),
            (std::vector<std::string>{"KESMAINT.UND", "KESMER.CMT", "KESMER.USR", "KEsmer.ToT"}));
  EXPECT_TRUE(said("Marks restored: " + std::string(GetParam() == 0 ? "25 in 3" : "3 in 3") +
                   " user records."));
  EXPECT_TRUE(said(GetParam() == 0 ? "Comments restored: 6." : "Comments restored: 3."));

  EXPECT_EQ(undo(), kUndoNothingDone);
  EXPECT_TRUE(said("undone already"));
  EXPECT_EQ(readDoor(), before_);
}

INSTANTIATE_TEST_SUITE_P(BothResets, UndoEachReset, ::testing::Values(0, kKesmer),
                         [](const ::testing::TestParamInfo<int>& scope) {
                           return scope.param == 0 ? std::string("reset_all")
                                                   : "reset_one_kesmer_" + std::to_string(scope.param);
                         });

// What the door did after the reset stays: a mark set since is kept, votes cast
// since are added to (a tally that would overflow is capped and counted), comments
// written since come after the restored ones, and so does one a door node wrote to
// the old file after the reset.
TEST_F(Undo, KeepsWhatTheDoorDidSince) {
  for (int scope : {0, kKesmer}) {
    SCOPED_TRACE(scope);
    writeDoor(before_);
    reset(scope);

    Bytes users = readFile("KESMER.USR");
    users[47 + 3] = 'Z';        // user 1 took kesmer 4 again
    users[257 + 47 + 3] = 'N';  // user 2 took it for the first time
    writeFile("KESMER.USR", users);
    Bytes totals = readFile("KEsmer.ToT");
    setInt16(totals, kTally1, 3);
    setInt16(totals, kTally2, 32767);
    setInt16(totals, kCounter, 1);
    writeFile("KEsmer.ToT", totals);
    const Bytes since = joinRecords({commentRecordBytes(4, 20), commentRecordBytes(9, 21)});
    Bytes comments = diskName("KESMER.CMT").empty() ? Bytes{} : readFile("KESMER.CMT");
    comments.insert(comments.end(), since.begin(), since.end());
    writeFile("KESMER.CMT", comments);
    // A door node that still had the old comments file open appended to it.
    const Bytes late = commentRecordBytes(4, 22);
    Bytes kept = readFile("KESMAINT.UNC");
    kept.insert(kept.end(), late.begin(), late.end());
    writeFile("KESMAINT.UNC", kept);

    ASSERT_EQ(undo(), kUndoDone);
    Bytes expectedUsers = before_.users;
    expectedUsers[47 + 3] = 'Z';
    expectedUsers[257 + 47 + 3] = 'N';
    EXPECT_EQ(readFile("KESMER.USR"), expectedUsers);
    const Bytes after = readFile("KEsmer.ToT");
    EXPECT_EQ(int16At(after, kTally1), 103);
    EXPECT_EQ(int16At(after, kTally2), 32767);
    EXPECT_EQ(int16At(after, kCounter), 8);
    EXPECT_TRUE(said("Totals capped at their largest value: 1."));
    Bytes expectedComments = *before_.comments;
    expectedComments.insert(expectedComments.end(), late.begin(), late.end());
    expectedComments.insert(expectedComments.end(), since.begin(), since.end());
    EXPECT_EQ(readFile("KESMER.CMT"), expectedComments);
  }
}

// A new reset replaces the journal of the one before: the undo goes back to the
// files as the second reset found them.
TEST_F(Undo, UndoesOnlyTheLastReset) {
  reset(kKesmer);
  const DoorFiles afterFirst = readDoor();
  reset(0);
  ASSERT_EQ(undo(), kUndoDone);
  EXPECT_EQ(readDoor(), afterFirst);
}

// A record the door changed between the marks taken up front and the pass reaching
// it is journaled as the pass found it; one appended after the marks were taken too.
TEST_F(Undo, JournalsRecordsTheDoorChangedDuringTheReset) {
  FrameRecorder keys;
  Console console{keys};
  // The door changes the file just after the marks are taken.
  struct DoorMeanwhile final : UserPassJournal {
    ResetJournal journal{0};
    std::function<void()> door;
    void beforeFirstWrite(FileTable& files, int file) override {
      journal.beforeFirstWrite(files, file);
      door();
    }
    void beforeWrite(std::int64_t r, const UserRecord& old) override {
      journal.beforeWrite(r, old);
    }
    void beforeRunWrite() override { journal.beforeRunWrite(); }
  } meanwhile;
  Bytes users = readFile("KESMER.USR");
  users[257 + 47] = 'Q';  // user 2 had no marks when they were taken
  users[2 * 257 + 47] = ' ';
  const Bytes appended = userRecordBytes("A        B", 13);
  users.insert(users.begin() + 4 * 257, appended.begin(), appended.end());
  users.resize(5 * 257);
  meanwhile.door = [&users] { writeFile("KESMER.USR", users); };
  UserPassScreen screen(console, 17, 1);
  updateEveryUser(files_, screen, clearAllTakenFlags, ResetMode::kChange, &meanwhile);

  ASSERT_EQ(undo(), kUndoDone);
  EXPECT_EQ(readFile("KESMER.USR"), users);
}

// Stopped halfway by a lock the door holds (on the comments file, past the
// records the reset kept: the door appending), the undo is run again and
// finishes: nothing is restored twice.
TEST_F(Undo, StoppedHalfwayFinishesOnTheNextRun) {
  struct Held {
    const char* file;
    off_t offset;
    off_t length;
  };
  for (const Held held : {Held{"KESMER.USR", 2 * 257, 257}, Held{"KEsmer.ToT", 0, 5140},
                          Held{"KESMER.CMT", 3 * 804, 0}}) {
    SCOPED_TRACE(held.file);
    writeDoor(before_);
    reset(kKesmer);
    {
      LockHolder door(held.file, held.offset, held.length);
      ASSERT_TRUE(door.holding());
      EXPECT_TRUE(raisesError(err::kPermissionDenied, [&] { undo(); }));
      files_.closeAll();
    }
    ASSERT_EQ(undo(), kUndoDone);
    EXPECT_EQ(readDoor(), before_);
  }
}

// A journal that cannot be trusted, or none: it says so and changes nothing.
TEST_F(Undo, RefusesAJournalItCannotTrust) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"missing", [] { std::remove("KESMAINT.UND"); }, "no KESMAINT.UND"},
      {"checksum",
       [] {
         Bytes journal = readFile("KESMAINT.UND");
         journal[journal.size() / 2] ^= 0x01;
         writeFile("KESMAINT.UND", journal);
       },
       "KESMAINT.UND is damaged"},
      {"not a journal", [] { writeFile("KESMAINT.UND", patternBytes<Bytes>(100, 1)); },
       "KESMAINT.UND is damaged"},
      {"kept comments cut short",
       [] {
         Bytes kept = readFile("KESMAINT.UNC");
         kept.resize(kept.size() - 804);
         writeFile("KESMAINT.UNC", kept);
       },
       "KESMAINT.UNC is damaged"},
      {"kept comments missing", [] { std::remove("KESMAINT.UNC"); }, "KESMAINT.UNC is missing"},
      {"earlier version",
       [] {
         Bytes journal = readFile("KESMAINT.UND");
         journal[5 + 7] = '1';  // the header's magic, after the entry's length and type
         writeFile("KESMAINT.UND", journal);
       },
       "written by an earlier version of kesmaint"},
  };
  for (int scope : {0, kKesmer}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", scope " + std::to_string(scope));
      writeDoor(before_);
      reset(scope);
      c.spoil();
      const DoorFiles spoilt = readDoor();
      EXPECT_EQ(undo(), kUndoNothingDone);
      EXPECT_TRUE(said(c.message)) << (lines_.empty() ? "" : lines_.front());
      EXPECT_EQ(readDoor(), spoilt);
    }
  }
}

// An entry cut short at the very end is a write the reset never finished: the
// change it was to announce never happened, and the rest of the journal is good.
TEST_F(Undo, LeavesOutAnEntryCutShortAtTheEnd) {
  reset(kKesmer);
  Bytes journal = readFile("KESMAINT.UND");
  const Bytes torn = {0x10, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00};  // 16 bytes announced
  journal.insert(journal.end(), torn.begin(), torn.end());
  writeFile("KESMAINT.UND", journal);
  ASSERT_EQ(undo(), kUndoDone);
  EXPECT_EQ(readDoor(), before_);
  // The undo's own entries follow whole ones.
  EXPECT_EQ(undo(), kUndoNothingDone);
  EXPECT_TRUE(said("undone already"));
}

// A journal brought from another door directory is refused.
TEST_F(Undo, RefusesAJournalFromAnotherDirectory) {
  reset(kKesmer);
  const DoorFiles afterReset = readDoor();
  const Bytes journal = readFile("KESMAINT.UND");
  ScratchDir other{ScratchDir::kEnter};
  FileTable files;
  writeDoor(afterReset);
  writeFile("KESMAINT.UND", journal);
  EXPECT_EQ(undoLastReset(files, [this](std::string_view line) { lines_.emplace_back(line); }),
            kUndoNothingDone);
  EXPECT_TRUE(said("another door directory"));
  EXPECT_EQ(readDoor(), afterReset);
}

// The checksum is the common CRC-32 (its check value), and one taken in pieces,
// split anywhere against its eight-byte steps, equals the one taken whole.
TEST(JournalChecksum, IsCrc32WholeOrInPieces) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
            0xCBF43926u);
  const std::string pattern = patternBytes(1000, 7);
  const std::vector<std::uint8_t> bytes(pattern.begin(), pattern.end());
  const std::span<const std::uint8_t> all(bytes);
  const std::uint32_t whole = crc32(all);
  for (const std::size_t split : std::array<std::size_t, 8>{0, 1, 7, 8, 9, 501, 999, 1000}) {
    SCOPED_TRACE(split);
    EXPECT_EQ(crc32(all.subspan(split), crc32(all.first(split))), whole);
  }
}

}  // namespace
}  // namespace kesmaint
