#include "reset/user_pass.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "console/colours.h"
#include "reset/door_files.h"
#include "reset/record_runs.h"

namespace kesmaint {
namespace {

constexpr std::string_view kLabels = kUserProgressLabels;

void showNumber(Console& console, int row, int column, std::int64_t r) {
  console.setColour(colour::kBrightWhite, colour::kBlack);
  console.placeCursor(row, column);
  console.printNumber(r);
}

}  // namespace

void updateEveryUser(Console& console, FileTable& files, UserPassProgress progress,
                     const std::function<void(UserRecord&)>& change, UserPassJournal& journal) {
  // Each number goes just after its label's colon.
  const int readColumn = progress.labelColumn + static_cast<int>(kLabels.find(':') + 1);
  const int clearedColumn = progress.labelColumn + static_cast<int>(kLabels.size());
  console.placeCursor(progress.row, progress.labelColumn);
  console.setColour(colour::kLightMagenta, colour::kBlack);
  console.printLine(kUserProgressLabels);

  constexpr int kFile = 1;
  files.openRecordFile(kUserFileName, kFile, kUserRecordLength);
  // Counted before the journal's header, which names at most this many records.
  const std::int64_t count = files.recordCount(kFile);
  journal.beforeFirstWrite(files, kFile);
  UserRecord user;
  // A record whose marks are already blank still goes through the whole update:
  // the lock is what keeps the door's own write of the record from being lost.
  passInRuns(
      files, {kFile, kUserRecordLength, 1, count, /*writeBack=*/true, /*takeLocks=*/true},
      [&](std::int64_t record, std::span<std::uint8_t> bytes) {
        std::ranges::copy(bytes, user.bytes.begin());
        journal.beforeWrite(record, user);
        change(user);
        std::ranges::copy(user.bytes, bytes.begin());
      },
      {[&](std::int64_t r) { showNumber(console, progress.row, readColumn, r); },
       [&](std::int64_t r) { showNumber(console, progress.row, clearedColumn, r); },
       [&] { journal.beforeRunWrite(); }});
  files.closeAll();
}

}  // namespace kesmaint
