#include "reset/reset_all.h"

#include <cstdint>

#include "common/text.h"
#include "reset/colours.h"
#include "reset/door_files.h"
#include "reset/door_records.h"
#include "reset/totals_reset.h"

namespace kesmaint {
namespace {

constexpr int kProgressRow = 18;
constexpr int kLabelColumn = 16;
constexpr int kReadColumn = 33;     // just after "User Record Read:"
constexpr int kClearedColumn = 60;  // just after "User Record Cleared:"

// Clears every mark of every user record, one record at a time under its lock.
void clearAllUserMarks(Console& console, FileTable& files) {
  console.placeCursor(kProgressRow, kLabelColumn);
  console.setColour(colour::kLightMagenta, colour::kBlack);
  console.printLine(kUserProgressLabels);

  constexpr int kFile = 1;
  files.openRecordFile(kUserFileName, kFile, kUserRecordLength);
  const std::int64_t count = files.recordCount(kFile);
  UserRecord user;
  for (std::int64_t r = 1; r <= count; ++r) {
    console.setColour(colour::kBrightWhite, colour::kBlack);
    console.placeCursor(kProgressRow, kReadColumn);
    console.printNumber(r);

    files.lockRecord(kFile, r);
    files.readRecord(kFile, r, user.bytes);
    clearAllTakenFlags(user);
    files.writeRecord(kFile, r, user.bytes);
    files.unlockRecord(kFile, r);

    console.setColour(colour::kBrightWhite, colour::kBlack);
    console.placeCursor(kProgressRow, kClearedColumn);
    console.printNumber(r);
  }
  files.closeAll();
}

}  // namespace

void resetAllKesmers(Console& console, FileTable& files) {
  clearAllUserMarks(console, files);

  for (int n = 1; n <= kKesmerSlots; ++n) resetKesmerTotals(files, n);

  // With no comments file there are no comments to clear: the reset is complete.
  // Any other refusal to delete it (another program holding it, access denied)
  // still ends the program.
  files.deleteFileIfPresent(kCommentsFileName);

  console.sleepSeconds(2);
  // Blanked in whatever colour the progress display left in force.
  console.placeCursor(kProgressRow, 1);
  console.printText(blanks(79));
  console.setColour(colour::kBrightWhite, colour::kRed);
  console.printCentred(kProgressRow, " ALL Kesmers Have Been Reset ");
  console.sleepSeconds(2);
}

}  // namespace kesmaint
