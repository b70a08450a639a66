#include "undo/undo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "reset/reset_all.h"
#include "reset/reset_one.h"
#include "reset/reset_testutil.h"
#include "journal/journal_format.h"
#include "journal/journal_writer.h"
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

// A record the door changed between the journal's start and the pass reaching it is
// journaled as the pass found it; one appended meanwhile is left as the door wrote it.
TEST_F(Undo, JournalsRecordsTheDoorChangedDuringTheReset) {
  // The door changes the file once the journal is begun, just before the pass asks
  // for its first lock.
  struct DoorMeanwhile final : ResetProgress {
    std::function<void()> door;
    void reachingUser(std::int64_t) override {
      if (door) door();
      door = nullptr;
    }
  } meanwhile;
  Bytes users = readFile("KESMER.USR");
  users[257 + 47] = 'Q';  // user 2 had no marks when the journal began
  users[2 * 257 + 47] = ' ';
  const Bytes appended = userRecordBytes("A        B", 13);
  users.insert(users.begin() + 4 * 257, appended.begin(), appended.end());
  users.resize(5 * 257);
  meanwhile.door = [&users] { writeFile("KESMER.USR", users); };
  ResetJournal journal(0);
  updateEveryUser(files_, meanwhile, clearAllTakenFlags, ResetMode::kChange, &journal);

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

// An undo stopped after it appended the comments written since to the kept file
// (the door holding the comments file's tail) appends them once only when run
// again.
TEST_F(Undo, StoppedWhileAppendingAddsNoCommentTwice) {
  reset(kKesmer);
  const Bytes since = joinRecords({commentRecordBytes(4, 20), commentRecordBytes(9, 21)});
  Bytes comments = readFile("KESMER.CMT");
  comments.insert(comments.end(), since.begin(), since.end());
  writeFile("KESMER.CMT", comments);
  {
    LockHolder door("KESMER.CMT", static_cast<off_t>(comments.size()), 0);
    ASSERT_TRUE(door.holding());
    EXPECT_TRUE(raisesError(err::kPermissionDenied, [&] { undo(); }));
    files_.closeAll();
  }
  ASSERT_GT(readFile("KESMAINT.UNC").size(), before_.comments->size());
  ASSERT_EQ(undo(), kUndoDone);
  Bytes expected = *before_.comments;
  expected.insert(expected.end(), since.begin(), since.end());
  EXPECT_EQ(readFile("KESMER.CMT"), expected);
  EXPECT_TRUE(said("Comments restored: 3."));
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
         // The framing before had no head check: the magic followed length and type.
         Bytes journal = {33, 0, 0, 0, 1, 'K', 'M', 'U', 'N', 'D', 'O', '0', '2'};
         journal.resize(5 + 33 + 4);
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
  Bytes torn;
  appendJournalEntry(torn, journal::kMarks, Bytes{1, 0, 0, 0, 'X'});
  journal.insert(journal.end(), torn.begin(), torn.end() - 3);
  writeFile("KESMAINT.UND", journal);
  ASSERT_EQ(undo(), kUndoDone);
  EXPECT_EQ(readDoor(), before_);
  // The undo's own entries follow whole ones.
  EXPECT_EQ(undo(), kUndoNothingDone);
  EXPECT_TRUE(said("undone already"));
}

// The journal's entries as written: where each starts, its type and its payload.
struct Entry {
  std::size_t at;
  std::uint8_t type;
  Bytes payload;
};

std::vector<Entry> entriesOf(const Bytes& journal) {
  std::vector<Entry> entries;
  for (std::size_t at = 0; at + journal::kHeadBytes <= journal.size();) {
    const std::size_t length = journal[at] | journal[at + 1] << 8 | journal[at + 2] << 16;
    const auto payload = journal.begin() + static_cast<std::ptrdiff_t>(at + journal::kHeadBytes);
    entries.push_back({at, journal[at + 4],
                       Bytes(payload, payload + static_cast<std::ptrdiff_t>(length))});
    at += journal::kHeadBytes + length + journal::kTailBytes;
  }
  return entries;
}

Bytes journalOf(const std::vector<Entry>& entries) {
  Bytes journal;
  for (const Entry& entry : entries) appendJournalEntry(journal, entry.type, entry.payload);
  return journal;
}

// A journal read back says what the reset did, and its marks come back in record
// order as they were before the reset.
TEST_F(Undo, ReadsBackWhatTheResetWrote) {
  reset(0);
  const Bytes bytes = readFile("KESMAINT.UND");
  const JournalBytes read = [&bytes](std::uint64_t at, std::span<std::uint8_t> into) {
    const std::size_t count = std::min<std::size_t>(into.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
    return count;
  };
  UndoJournal journal;
  std::string where;
  ASSERT_TRUE(readUndoJournal(read, bytes.size(), journal, where)) << where;
  EXPECT_EQ(journal.kesmer, 0);
  EXPECT_EQ(journal.userRecords, 4);
  EXPECT_EQ(journal.markedRecords, 3);
  EXPECT_EQ(journal.totals.size(), std::size_t{kKesmerSlots});
  EXPECT_TRUE(std::ranges::all_of(journal.totals, &JournaledTotals::zeroed));
  EXPECT_TRUE(journal.keptCommentsInode && journal.keptCommentsLength);
  EXPECT_EQ(journal.wholeLength, bytes.size());
  MarksReader marks(read, journal);
  std::vector<std::int64_t> records;
  while (const auto entry = marks.next()) {
    records.push_back(entry->record);
    const auto at = static_cast<std::ptrdiff_t>((entry->record - 1) * 257 + 47);
    EXPECT_TRUE(std::equal(entry->marks.begin(), entry->marks.end(), before_.users.begin() + at));
  }
  EXPECT_EQ(records, (std::vector<std::int64_t>{1, 3, 4}));
}

// Damage anywhere but a torn end is refused with nothing changed, every file of
// ours kept; an entry cut short at the very end is a write that never finished, and
// the rest is undone whole.
TEST_F(Undo, RefusesEveryDamagedJournal) {
  struct Case {
    std::string name;
    std::function<void(Bytes&)> spoil;
  };
  std::vector<Case> cases;
  for (int scope : {0, kKesmer}) {
    writeDoor(before_);
    reset(scope);
    const Bytes good = readFile("KESMAINT.UND");
    const std::vector<Entry> entries = entriesOf(good);
    ASSERT_GE(entries.size(), 3u);
    cases.clear();
    // Every field of the first, a middle and the last entry, one bit flipped.
    for (const std::size_t e : {std::size_t{0}, entries.size() / 2, entries.size() - 1}) {
      const Entry& entry = entries[e];
      const std::size_t end = entry.at + journal::kHeadBytes + entry.payload.size();
      const std::pair<const char*, std::size_t> fields[] = {
          {"length", entry.at + 2}, {"type", entry.at + 4},   {"head check", entry.at + 6},
          {"payload", entry.at + 9}, {"entry check", end + 1}};
      for (const auto& [field, at] : fields) {
        if (std::string(field) == "payload" && entry.payload.empty()) continue;
        cases.push_back({"entry " + std::to_string(e) + " " + field,
                         [at = at](Bytes& j) { j[at] ^= 0x20; }});
      }
    }
    const auto rewritten = [&](std::function<void(std::vector<Entry>&)> change) {
      return [entries, change](Bytes& j) {
        std::vector<Entry> copy = entries;
        change(copy);
        j = journalOf(copy);
      };
    };
    const auto first = [](std::vector<Entry>& all, std::uint8_t type) -> Entry& {
      return *std::ranges::find(all, type, &Entry::type);
    };
    cases.push_back({"record 0", rewritten([&](std::vector<Entry>& all) {
                       std::fill_n(first(all, journal::kMarks).payload.begin(), 4, 0);
                     })});
    cases.push_back({"record past the user file", rewritten([&](std::vector<Entry>& all) {
                       first(all, journal::kMarks).payload[0] = 9;
                     })});
    cases.push_back({"marks out of order", rewritten([&](std::vector<Entry>& all) {
                       Entry& marks = first(all, journal::kMarks);
                       marks.payload.insert(marks.payload.end(), marks.payload.begin(),
                                            marks.payload.end());
                     })});
    cases.push_back({"a kesmer the reset did not touch", rewritten([&](std::vector<Entry>& all) {
                       first(all, journal::kTotalsZeroed).payload[0] = scope == 0 ? 11 : 5;
                     })});
    cases.push_back({"entries out of order", rewritten([&](std::vector<Entry>& all) {
                       std::swap(all[1], all.back());
                     })});
    if (scope != 0) {
      cases.push_back({"copied count beyond the comments file",
                       rewritten([&](std::vector<Entry>& all) {
                         first(all, journal::kCommentsReplacement).payload[12] = 1;
                       })});
    }
    cases.push_back({"huge and sparse", [](Bytes&) {}});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", scope " + std::to_string(scope));
      Bytes journal = good;
      c.spoil(journal);
      writeFile("KESMAINT.UND", journal);
      if (c.name == "huge and sparse") {
        ASSERT_EQ(::truncate("KESMAINT.UND", off_t{4} << 30), 0);
      }
      const Bytes kept = readFile("KESMAINT.UNC");
      const DoorFiles spoilt = readDoor();
      EXPECT_EQ(undo(), kUndoNothingDone);
      EXPECT_TRUE(said("KESMAINT.UND is damaged")) << (lines_.empty() ? "" : lines_.front());
      EXPECT_EQ(readDoor(), spoilt);
      EXPECT_EQ(readFile("KESMAINT.UNC"), kept);
    }
    // Cut anywhere within the last entry: undone whole.
    const std::size_t lastEntry = good.size() - entries.back().at;
    for (std::size_t cut = 1; cut < lastEntry; ++cut) {
      SCOPED_TRACE("cut " + std::to_string(cut) + " bytes off, scope " + std::to_string(scope));
      std::remove("KESMER.CMT");
      writeDoor(before_);
      reset(scope);
      Bytes journal = readFile("KESMAINT.UND");
      journal.resize(journal.size() - cut);
      writeFile("KESMAINT.UND", journal);
      ASSERT_EQ(undo(), kUndoDone) << (lines_.empty() ? "" : lines_.front());
      EXPECT_EQ(readDoor(), before_);
    }
  }
}

// A journal or kept comments file of somebody who may not change the door's
// records is refused; one of the user file's owner is taken, and a reset makes its
// journal with the user file's owner and permissions.
TEST_F(Undo, TrustsOnlyFilesOfTheDoorsOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  constexpr uid_t kNobody = 65534;
  for (const char* planted : {"KESMAINT.UND", "KESMAINT.UNC"}) {
    SCOPED_TRACE(planted);
    writeDoor(before_);
    reset(0);
    ASSERT_EQ(::chown(planted, kNobody, kNobody), 0);
    const DoorFiles afterReset = readDoor();
    EXPECT_EQ(undo(), kUndoNothingDone);
    EXPECT_TRUE(said(std::string(planted) + " belongs to another user"));
    EXPECT_EQ(readDoor(), afterReset);
  }
  writeDoor(before_);
  ASSERT_EQ(::chown("KESMER.USR", kNobody, kNobody), 0);
  ASSERT_EQ(::chmod("KESMER.USR", 0640), 0);
  reset(kKesmer);
  struct stat journal {};
  ASSERT_EQ(::stat("KESMAINT.UND", &journal), 0);
  EXPECT_EQ(journal.st_uid, kNobody);
  EXPECT_EQ(journal.st_mode & 07777, 0640u);
  ASSERT_EQ(undo(), kUndoDone);
  EXPECT_EQ(readFile("KESMER.USR"), before_.users);
}

// A dry run tells what the undo would do, with the numbers it then does, and
// changes nothing.
TEST_F(Undo, DryRunTellsWhatItWouldDo) {
  reset(kKesmer);
  const DoorFiles afterReset = readDoor();
  const std::vector<std::string> names = dir_.names();
  lines_.clear();
  ASSERT_EQ(undoLastReset(files_, [this](std::string_view line) { lines_.emplace_back(line); },
                          UndoRun::kDryRun),
            kUndoDone);
  EXPECT_EQ(readDoor(), afterReset);
  EXPECT_EQ(dir_.names(), names);
  EXPECT_TRUE(said("Dry run"));
  EXPECT_TRUE(said("Marks to restore: 3 in 3 user records."));
  EXPECT_TRUE(said("Totals to restore for kesmers: 4."));
  EXPECT_TRUE(said("Comments to restore: 3."));
  ASSERT_EQ(undo(), kUndoDone);
  EXPECT_TRUE(said("Marks restored: 3 in 3 user records."));
  EXPECT_TRUE(said("Totals restored for kesmers: 4."));
  EXPECT_TRUE(said("Comments restored: 3."));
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
