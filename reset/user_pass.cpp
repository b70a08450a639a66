#include "reset/user_pass.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "console/colours.h"
#include "reset/door_files.h"
#include "files/record_runs.h"

namespace kesmaint {
namespace {

constexpr std::string_view kLabels = kUserProgressLabels;

// How many of the record's marks differ from those in `before`.
int marksChanged(std::span<const std::uint8_t> before, const UserRecord& after) {
  int changed = 0;
  for (std::size_t i = 0; i < UserRecord::kTakenFlagsLength; ++i) {
    const std::size_t at = UserRecord::kTakenFlagsOffset + i;
    if (before[at] != after.bytes[at]) ++changed;
  }
  return changed;
}

}  // namespace

MarksCleared updateEveryUser(FileTable& files, ResetProgress& progress,
                             const std::function<void(UserRecord&)>& change, ResetMode mode,
                             ResetJournal* journal) {
  progress.userPassStarting();
  constexpr int kFile = 1;
  constexpr int kSpareFile = 2;
  const bool writeBack = mode == ResetMode::kChange;
  MarksCleared cleared;
  if (writeBack) {
    files.openRecordFile(kUserFileName, kFile, kUserRecordLength);
  } else if (!files.openExistingRecordFile(kUserFileName, kFile, kUserRecordLength)) {
    return cleared;  // the reset would create it empty
  }
  // Counted before the journal's header, which names at most this many records.
  const std::int64_t count = files.recordCount(kFile);
  if (writeBack) journal->beforeFirstWrite(files, kFile, kSpareFile);
  UserRecord user;
  // A record whose marks are already blank still goes through the whole update:
  // the lock is what keeps the door's own write of the record from being lost.
  passInRuns(
      files, {kFile, kUserRecordLength, 1, count, writeBack, /*takeLocks=*/true},
      [&](std::int64_t record, std::span<std::uint8_t> bytes) {
        std::ranges::copy(bytes, user.bytes.begin());
        if (writeBack) journal->beforeWrite(record, user);
        change(user);
        if (const int marks = marksChanged(bytes, user); marks > 0) {
          cleared.marks += marks;
          ++cleared.userRecords;
        }
        std::ranges::copy(user.bytes, bytes.begin());
      },
      {[&](std::int64_t r) { progress.reachingUser(r); },
       [&](std::int64_t r) { progress.userDone(r); },
       [&] { journal->beforeRunWrite(); }});
  files.closeAll();
  return cleared;
}

void UserPassScreen::userPassStarting() {
  console_.placeCursor(row_, labelColumn_);
  console_.setColour(colour::kLightMagenta, colour::kBlack);
  console_.printLine(kUserProgressLabels);
}

// Each number goes just after its label's colon.
void UserPassScreen::reachingUser(std::int64_t record) {
  showNumber(labelColumn_ + static_cast<int>(kLabels.find(':') + 1), record);
}

void UserPassScreen::userDone(std::int64_t record) {
  showNumber(labelColumn_ + static_cast<int>(kLabels.size()), record);
}

void UserPassScreen::showNumber(int column, std::int64_t record) {
  console_.setColour(colour::kBrightWhite, colour::kBlack);
  console_.placeCursor(row_, column);
  console_.printNumber(record);
}

}  // namespace kesmaint
