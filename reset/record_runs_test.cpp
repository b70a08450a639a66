#include "reset/record_runs.h"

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

// Records of 4096 bytes make runs of 16, so that run edges come in small files.
constexpr int kLength = 4096;
constexpr int kRun = kRunBytes / kLength;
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
  // the progress calls and the order the records came in.
  void pass(bool writeBack = true) {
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
         {}});
    files_.closeAll();
  }

  ScratchDir dir_{ScratchDir::kEnter};
  FileTable files_;
  std::vector<std::string> progress_;
};

// Files that end before, on and after a run's edge: every record visited once, in
// order, written back in place, and the bytes after the last whole record kept.
TEST_F(RecordRuns, EveryRecordOnceAcrossRunEdges) {
  struct Case {
    std::int64_t records;
    std::vector<std::string> progress;
  };
  const Case cases[] = {
      {0, {}},
      {1, {"reaching 1", "done 1"}},
      {kRun, {"reaching 16", "done 16"}},
      {kRun + 1, {"reaching 16", "done 16", "reaching 17", "done 17"}},
      {2 * kRun, {"reaching 16", "done 16", "reaching 32", "done 32"}},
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

// A pass that only reads writes nothing back.
TEST_F(RecordRuns, ReadingPassLeavesTheFile) {
  const Bytes before = patternBytes<Bytes>(3 * kRun * kLength, 2);
  writeFile("DATA.DAT", before);
  pass(/*writeBack=*/false);
  EXPECT_EQ(readFile("DATA.DAT"), before);
}

// Another program holding one record, with no wait: the run holding it is done
// record by record up to it, the pass stops with 70 there, and the records from it
// on are untouched; the progress ends as a pass of single records would leave it.
TEST_F(RecordRuns, HeldRecordStopsThePassThere) {
  struct Case {
    std::int64_t held;
    std::vector<std::string> progressEnd;  // the last progress calls
  };
  const Case cases[] = {
      {1, {"reaching 16", "reaching 1"}},
      {2, {"reaching 1", "done 1", "reaching 2"}},
      {kRun, {"reaching 15", "done 15", "reaching 16"}},
      {kRun + 1, {"done 16", "reaching 32", "reaching 17"}},
      {2 * kRun + 3, {"reaching 34", "done 34", "reaching 35"}},
  };
  const Bytes before = patternBytes<Bytes>(3 * kRun * kLength, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.held) + " held");
    writeFile("DATA.DAT", before);
    progress_.clear();
    LockHolder door("DATA.DAT", (c.held - 1) * kLength, kLength);
    ASSERT_TRUE(door.holding());
    EXPECT_TRUE(raisesError(err::kPermissionDenied, [&] { pass(); }));
    files_.closeAll();
    EXPECT_FALSE(door.othersHoldLock());
    EXPECT_EQ(readFile("DATA.DAT"), visited(before, c.held - 1));
    ASSERT_GE(progress_.size(), c.progressEnd.size());
    const auto last = progress_.end() - static_cast<std::ptrdiff_t>(c.progressEnd.size());
    EXPECT_EQ(std::vector<std::string>(last, progress_.end()), c.progressEnd);
  }
}

// A record held for a moment is waited for: the pass finishes once the holder lets
// go, and what runs between tries was called meanwhile.
TEST_F(RecordRuns, RecordHeldForAMomentIsWaitedFor) {
  const Bytes before = patternBytes<Bytes>(2 * kRun * kLength, 4);
  writeFile("DATA.DAT", before);
  auto door = std::make_unique<LockHolder>("DATA.DAT", 20 * kLength, kLength);
  ASSERT_TRUE(door->holding());
  int tries = 0;
  files_.setLockWait(std::chrono::seconds(30), [&] { ++tries; });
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
