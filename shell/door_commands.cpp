/*
 * Runs --reset and --undo without a screen. resetCommand checks a single kesmer against the menu
 * file's count before anything else, then takes the maintenance lock, runs the one-kesmer or
 * all-kesmer clear and reports the tally; undoCommand takes the same lock and leaves the work and
 * its messages to undoLastReset. Each keeps the lock in a local for the whole of its file work.
 */
#include "shell/door_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "files/door_records.h"
#include "reset/picker.h"
#include "reset/reset_all.h"
#include "reset/reset_one.h"
#include "reset/reset_progress.h"
#include "shell/exit_codes.h"
#include "shell/main_menu.h"
#include "shell/options.h"
#include "undo/undo.h"

namespace kesmaint {
namespace {

// Example: 3 gives "kesmer 3", and kResetAll (0) gives "all kesmers".
std::string kesmersText(int kesmer) {
  return kesmer == kResetAll ? "all kesmers" : "kesmer " + std::to_string(kesmer);
}

// Why the picker would refuse `kesmer`, or nullopt when it would accept it.
std::optional<std::string> kesmerRefusal(FileTable& files, int kesmer) {
  // Kesmers 1 up to the count the picker offers are accepted. Example: with 4 listed, kesmer 5
  // gives "kesmer 5 is not in KESMER.MNU, which lists 1 to 4"; with 1 listed it ends "kesmer 1
  // only".
  const int pickable = pickableKesmers(files);
  if (kesmer <= pickable) return std::nullopt;
  const std::string menu = std::string(kMenuFileName);
  if (pickable == 0) return menu + " lists no kesmer";
  return "kesmer " + std::to_string(kesmer) + " is not in " + menu + ", which lists " +
         (pickable == 1 ? std::string("kesmer 1 only") : "1 to " + std::to_string(pickable));
}

// The lines a reset ends with: what it cleared, or in a dry run what it would.
void sayTally(const ResetTally& tally, bool dryRun, const Say& say) {
  say((dryRun ? "Marks to clear: " : "Marks cleared: ") + std::to_string(tally.marks.marks) +
      " in " + std::to_string(tally.marks.userRecords) + " user records.");
  say((dryRun ? "Totals to clear for kesmers: " : "Totals cleared for kesmers: ") +
      kesmerList(tally.kesmersWithTotals) + ".");
  say((dryRun ? "Comments to remove: " : "Comments removed: ") + std::to_string(tally.comments) +
      ".");
}

}  // namespace

int resetCommand(FileTable& files, int kesmer, bool dryRun, const Say& say, const Say& refuse) {
  // Choice 3 reads no menu file, and neither does a reset of all here.
  if (kesmer != kResetAll) {
    // The menu check comes before the lock, so a refused kesmer never waits on the lock and always
    // exits with kExitUsage.
    if (const auto refusal = kesmerRefusal(files, kesmer)) {
      refuse("--reset: " + *refusal + ": nothing was changed");
      return kExitUsage;
    }
  }
  // Without the lock nothing has been read or changed yet, so the run can end with
  // kExitNothingDone.
  const std::optional<MaintenanceLock> lock = files.takeMaintenanceLock();
  if (!lock) {
    say(kMaintenanceBusyText);
    return kExitNothingDone;
  }
  say(dryRun ? "Dry run of the reset of " + kesmersText(kesmer) + ": nothing is changed."
             : "Resetting " + kesmersText(kesmer) + ".");
  ResetProgress silent;
  const ResetMode mode = dryRun ? ResetMode::kDryRun : ResetMode::kChange;
  // A dry run goes through the same clearing code in kDryRun mode, so its tally counts what a real
  // run would clear.
  const ResetTally tally = kesmer == kResetAll ? clearAllKesmers(files, silent, mode)
                                               : clearKesmer(files, kesmer, silent, mode);
  sayTally(tally, dryRun, say);
  return kExitDone;
}

int undoCommand(FileTable& files, bool dryRun, const Say& say) {
  const std::optional<MaintenanceLock> lock = files.takeMaintenanceLock();
  if (!lock) {
    say(kMaintenanceBusyText);
    return kExitNothingDone;
  }
  const int undone = undoLastReset(files, say, dryRun ? UndoRun::kDryRun : UndoRun::kForReal);
  // Every undo result except kUndoDone, a dry run's included, exits with kExitNothingDone.
  return undone == kUndoDone ? kExitDone : kExitNothingDone;
}

}  // namespace kesmaint
