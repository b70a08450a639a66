// Main menu choice 3: every mark of every user, the totals of kesmers 1 to 10
// and the whole comments file, cleared in one go.
#pragma once

#include "console/console.h"
#include "files/file_table.h"
#include "reset/reset_progress.h"

namespace kesmaint {

// Blanks every mark in every user record, zeroes the totals of kesmers 1 to 10 and
// deletes the comments file; returns what it cleared.
ResetTally clearAllKesmers(FileTable& files, ResetProgress& progress, ResetMode mode);

// Choice 3 itself: clearAllKesmers over the main menu screen, showing progress on
// row 18 only, then a closing message there; returns to the caller, which redraws
// its screen.
void resetAllKesmers(Console& console, FileTable& files);

}  // namespace kesmaint
