#include "reset/reset_all.h"

#include <cstdint>

#include "common/text.h"
#include "console/colours.h"
#include "reset/door_files.h"
#include "reset/door_records.h"
#include "reset/totals_reset.h"
#include "reset/user_pass.h"

namespace kesmaint {
namespace {

constexpr int kProgressRow = 18;
constexpr int kLabelColumn = 16;

}  // namespace

void resetAllKesmers(Console& console, FileTable& files) {
  updateEveryUser(console, files, {kProgressRow, kLabelColumn}, clearAllTakenFlags);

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
