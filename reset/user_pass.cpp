#include "reset/user_pass.h"

#include <cstdint>
#include <string_view>

#include "console/colours.h"
#include "reset/door_files.h"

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
  journal.beforeFirstWrite(files, kFile);
  const std::int64_t count = files.recordCount(kFile);
  UserRecord user;
  for (std::int64_t r = 1; r <= count; ++r) {
    showNumber(console, progress.row, readColumn, r);
    // A record whose marks are already blank still goes through the whole update:
    // the lock is what keeps the door's own write of the record from being lost.
    files.lockRecord(kFile, r);
    files.readRecord(kFile, r, user.bytes);
    journal.beforeWrite(r, user);
    change(user);
    files.writeRecord(kFile, r, user.bytes);
    files.unlockRecord(kFile, r);
    showNumber(console, progress.row, clearedColumn, r);
  }
  files.closeAll();
}

}  // namespace kesmaint
