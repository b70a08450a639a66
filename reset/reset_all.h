// Main menu choice 3: every mark of every user, the totals of kesmers 1 to 10
// and the whole comments file, cleared in one go.
#pragma once

#include "console/console.h"
#include "files/file_table.h"

namespace kesmaint {

// Runs over the main menu screen, showing progress on row 18 only, then a
// closing message there; returns to the caller, which redraws its screen.
void resetAllKesmers(Console& console, FileTable& files);

}  // namespace kesmaint
