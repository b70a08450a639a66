#include "reset/reset_all.h"

#include <cstdint>

#include "common/text.h"
#include "console/colours.h"
#include "reset/door_files.h"
#include "reset/door_records.h"
#include "reset/totals_reset.h"
#include "reset/undo_journal.h"
#include "reset/user_pass.h"

namespace kesmaint {
namespace {

constexpr int kProgressRow = 18;
constexpr int kLabelColumn = 16;

}  // namespace

void resetAllKesmers(Console& console, FileTable& files) {
  ResetJournal journal(0);
  updateEveryUser(
      console, files, {kProgressRow, kLabelColumn}, clearAllTakenFlags,
      journal);

  for (int n = 1; n <= kKesmerSlots; ++n) resetKesmerTotals(files, n, &journal);

  // With no comments file there are no comments to clear: the reset is complete.
  // Any other refusal to delete it (another program holding it, access denied)
  // still ends the program.
  // The file is kept under a second name first, for an undo to bring back.
  journal.beforeCommentsDeleted(files);
  files.deleteFileIfPresent(kCommentsFileName);
  journal.afterCommentsKept(files);

  console.sleepSeconds(2);
  // Blanked in whatever colour the progress display left in force.
  console.placeCursor(kProgressRow, 1);
  console.printText(blanks(79));
  console.setColour(colour::kBrightWhite, colour::kRed);
  console.printCentred(kProgressRow, " ALL Kesmers Have Been Reset ");
  console.sleepSeconds(2);
}

}  // namespace kesmaint
