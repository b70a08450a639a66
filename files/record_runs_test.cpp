#include "files/record_runs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/fatal_error.h"
#include "reset/reset_testutil.h"

namespace kesmaint {
namespace {

using reset_testing::Bytes;
using reset_testing::readFile;
using reset_testing::writeFile;

// Records of 4096 bytes make runs of 16, so that run edges come in small files,
// and batches of 512.
constexpr int kLength = 4096;
constexpr int kRun = kRunBytes / kLength;
constexpr int kBatch = kBatchBytes / kLength;
constexpr int kFile = 1;

// Bytes 0-1 of each visited record are set to its record number; the rest kept.
Bytes visited(Bytes file, std::int64_t upTo) {
  for (std::int64_t r = 1; r <= upTo; ++r) {
    const auto at = static_cast<std::size_t>((r - 1) * kLength);
    file[at] = static_cast<std::uint8_t>(r & 0xFF);
    file[at + 1] = static_cast<std::uint8_t>(r >> 8);
  }
  return file;
}

class RecordRuns : public ::testing::Test {
 protected:
  // Passes over every whole record, changing each as visited() expects and keeping
  // the progress calls and the order the records came in; `beforeWriteBack` is
  // told the last record visited.
  void pass(bool writeBack = true,
            const std::function<void(std::int64_t)>& beforeWriteBack = {}) {
    files_.openRecordFile("DATA.DAT", kFile, kLength);
    const std::int64_t count = files_.recordCount(kFile);
    std::int64_t next = 1;
    passInRuns(
        files_, {kFile, kLength, 1, count, writeBack, /*takeLocks=*/true},
        [&](std::int64_t record, std::span<std::uint8_t> bytes) {
          ASSERT_EQ(record, next);
          ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kLength));
          bytes[0] = static_cast<std::uint8_t>(next & 0xFF);
          bytes[1] = static_cast<std::uint8_t>(next >> 8);
          ++next;
        },
        {[&](std::int64_t r) { progress_.push_back("reaching " + std::to_string(r)); },
         [&](std::int64_t r) { progress_.push_back("done " + std::to_string(r)); },
         [&] {
           progress_.push_back("write back");
           if (beforeWriteBack) beforeWriteBack(next - 1);
         }});
    files_.closeAll();
  }

  ScratchDir dir_{ScratchDir::kEnter};
  FileTable files_;
  std::vector<std::string> progress_;
};

// Files that end before, on and after a run's edge: every record visited once, in
// order, written back in place, and the bytes after the last whole record kept.
// The runs of a batch are each locked as the pass reaches them and each done once
// the whole batch is written.
TEST_F(RecordRuns, EveryRecordOnceAcrossRunEdges) {
  struct Case {
    std::int64_t records;
    std::vector<std::string> progress;
  };
  const Case cases[] = {
      {0, {}},
      {1, {"reaching 1", "write back", "done 1"}},
      {kRun, {"reaching 16", "write back", "done 16"}},
      {kRun + 1, {"reaching 16", "reaching 17", "write back", "done 16", "done 17"}},
      {2 * kRun, {"reaching 16", "reaching 32", "write back", "done 16", "done 32"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records");
    const Bytes before = patternBytes<Bytes>(static_cast<std::size_t>(c.records * kLength + 100), 1);
    writeFile("DATA.DAT", before);
    progress_.clear();
    pass();
    EXPECT_EQ(readFile("DATA.DAT"), visited(before, c.records));
    EXPECT_EQ(progress_, c.progress);
  }
}

// A pass that only reads writes nothing back, and goes a run at a time: each run
// is done (and unlocked) before the next is locked.
TEST_F(RecordRuns, ReadingPassLeavesTheFile) {
  const Bytes before = patternBytes<Bytes>(2 * kRun * kLength + 1, 2);
  writeFile("DATA.DAT", before);
  pass(/*writeBack=*/false);
  EXPECT_EQ(readFile("DATA.DAT"), before);
  EXPECT_EQ(progress_,
            (std::vector<std::string>{"reaching 16", "done 16", "reaching 32", "done 32"}));
}

// A pass that writes back gathers runs into batches of kBatchBytes: when a batch is
// about to be written, the file holds every record of the batches before changed
// and none of this one's, so that whatever must reach the disk before a record
// changes can be waited for once a batch.
TEST_F(RecordRuns, WritesBackABatchAtATime) {
  struct Case {
    std::int64_t records;
    std::vector<std::int64_t> batchEnds;  // the last record of each batch
  };
  const Case cases[] = {
      {kBatch, {kBatch}},
      {kBatch + 1, {kBatch, kBatch + 1}},
      {2 * kBatch + kRun + 3, {kBatch, 2 * kBatch, 2 * kBatch + kRun + 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records");
    const Bytes before = patternBytes<Bytes>(static_cast<std::size_t>(c.records * kLength), 7);
    writeFile("DATA.DAT", before);
    std::vector<std::int64_t> batchEnds;
    pass(/*writeBack=*/true, [&](std::int64_t last) {
      EXPECT_EQ(readFile("DATA.DAT"), visited(before, batchEnds.empty() ? 0 : batchEnds.back()));
      batchEnds.push_back(last);
    });
    EXPECT_EQ(batchEnds, c.batchEnds);
    EXPECT_EQ(readFile("DATA.DAT"), visited(before, c.records));
  }
}

// The last record the progress reached, and the last it saw done (0: none).
std::pair<std::int64_t, std::int64_t> lastShown(const std::vector<std::string>& progress) {
  std::pair<std::int64_t, std::int64_t> shown{0, 0};
  for (const std::string& call : progress) {
    if (call.starts_with("reaching ")) shown.first = std::stoll(call.substr(9));
    if (call.starts_with("done ")) shown.second = std::stoll(call.substr(5));
  }
  return shown;
}

// Another program holding one record, with no wait: the run holding it is done
// record by record up to it, the records before it (those of its batch included)
// are written back before it is waited for, the pass stops with 70 there, and the
// records from it on are untouched; the progress shows the held record reached and
// the one before it done, as a pass of single records would leave it.
TEST_F(RecordRuns, HeldRecordStopsThePassThere) {
  const std::int64_t cases[] = {1, 2, kRun, kRun + 1, 2 * kRun + 3, kBatch + 2};
  const Bytes before = patternBytes<Bytes>((kBatch + kRun) * kLength, 3);
  for (const std::int64_t held : cases) {
    SCOPED_TRACE("record " + std::to_string(held) + " held");
    writeFile("DATA.DAT", before);
    progress_.clear();
    LockHolder door("DATA.DAT", (held - 1) * kLength, kLength);
    ASSERT_TRUE(door.holding());
    EXPECT_TRUE(raisesError(err::kPermissionDenied, [&] { pass(); }));
    files_.closeAll();
    EXPECT_FALSE(door.othersHoldLock());
    EXPECT_EQ(readFile("DATA.DAT"), visited(before, held - 1));
    EXPECT_EQ(lastShown(progress_), std::make_pair(held, held - 1));
  }
}

// A record held for a moment is waited for, once the records before it are written
// back: the pass finishes once the holder lets go, and what runs between tries was
// called meanwhile.
TEST_F(RecordRuns, RecordHeldForAMomentIsWaitedFor) {
  const Bytes before = patternBytes<Bytes>(2 * kRun * kLength, 4);
  writeFile("DATA.DAT", before);
  auto door = std::make_unique<LockHolder>("DATA.DAT", 20 * kLength, kLength);
  ASSERT_TRUE(door->holding());
  int tries = 0;
  files_.setLockWait(std::chrono::seconds(30), [&] {
    if (tries++ == 0) {
      EXPECT_EQ(readFile("DATA.DAT"), visited(before, 20));
    }
  });
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    door.reset();
  });
  pass();
  letGo.join();
  EXPECT_EQ(readFile("DATA.DAT"), visited(before, 2 * kRun));
  EXPECT_GT(tries, 1);
}

// The wait is bounded: a record still held at the bound stops the pass with 70
// after about the bound, and what runs between tries can end the wait at once.
TEST_F(RecordRuns, WaitEndsAtTheBoundOrWhenToldTo) {
  const Bytes before = patternBytes<Bytes>(kRun * kLength, 5);
  writeFile("DATA.DAT", before);
  LockHolder door("DATA.DAT", 3 * kLength, kLength);
  ASSERT_TRUE(door.holding());

  files_.setLockWait(std::chrono::milliseconds(300), {});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(raisesError(err::kPermissionDenied, [&] { pass(); }));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(readFile("DATA.DAT"), visited(before, 3));

  struct Stop {};
  files_.closeAll();
  writeFile("DATA.DAT", before);
  files_.setLockWait(std::chrono::hours(1), [] { throw Stop{}; });
  EXPECT_THROW(pass(), Stop);
  files_.closeAll();
  EXPECT_FALSE(door.othersHoldLock());
  EXPECT_EQ(readFile("DATA.DAT"), visited(before, 3));
}


// A copy keeps exactly the records accepted, in order, whatever the pieces a run
// makes: none, one, one a record, more than one write takes (records of one byte,
// every other kept), and single records while the run is done record by record
// around a record held for a moment.
TEST(RecordCopy, KeepsExactlyTheAcceptedRecordsInOrder) {
  struct Case {
    const char* name;
    int length;
    std::int64_t records;
    std::function<bool(std::uint8_t)> keep;  // on a record's first byte
    bool holdOne;
  };
  const auto all = [](std::uint8_t) { return true; };
  const auto odd = [](std::uint8_t first) { return first % 2 == 1; };
  const Case cases[] = {
      {"none kept", kLength, 2 * kRun + 3, [](std::uint8_t) { return false; }, false},
      {"all kept", kLength, 2 * kRun + 3, all, false},
      {"every other kept", kLength, 2 * kRun + 3, odd, false},
      {"more pieces than a write takes", 1, 3 * kRunBytes + 7, odd, false},
      {"a record held for a moment", kLength, 3 * kRun, odd, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir{ScratchDir::kEnter};
    const auto length = static_cast<std::size_t>(c.length);
    const Bytes source = patternBytes<Bytes>(static_cast<std::size_t>(c.records) * length, 6);
    writeFile("DATA.DAT", source);
    Bytes expected;
    for (std::size_t at = 0; at < source.size(); at += length) {
      const std::span<const std::uint8_t> record(&source[at], length);
      if (c.keep(record[0])) expected.insert(expected.end(), record.begin(), record.end());
    }
    FileTable files;
    files.setLockWait(std::chrono::seconds(30), {});
    std::unique_ptr<LockHolder> door;
    std::thread letGo;
    if (c.holdOne) {
      door = std::make_unique<LockHolder>("DATA.DAT", (kRun + 5) * kLength, kLength);
      ASSERT_TRUE(door->holding());
      letGo = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        door.reset();
      });
    }
    files.openRecordFile("DATA.DAT", kFile, c.length);
    files.createRecordFile("COPY.DAT", 2, c.length);
    RecordCopy copy(files, 2);
    copy.copy({kFile, c.length, 1, c.records, /*writeBack=*/false, /*takeLocks=*/true},
              [&](std::span<const std::uint8_t> record) { return c.keep(record[0]); });
    if (letGo.joinable()) letGo.join();
    files.closeAll();
    EXPECT_EQ(copy.written(), static_cast<std::int64_t>(expected.size() / length));
    EXPECT_EQ(readFile("COPY.DAT"), expected);
    EXPECT_EQ(readFile("DATA.DAT"), source);
  }
}

}  // namespace
}  // namespace kesmaint
