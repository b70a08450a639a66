// Main menu choice 2, after the picker: one kesmer cleared for every user.
#pragma once

#include "console/console.h"
#include "files/file_table.h"
#include "reset/reset_progress.h"

namespace kesmaint {

// Blanks kesmer n's mark in every user record, zeroes its totals and removes its
// comments from the comments file; returns what it cleared. n must be 1..10 (error
// 5 before anything is touched otherwise).
ResetTally clearKesmer(FileTable& files, int n, ResetProgress& progress, ResetMode mode);

// Choice 2 itself: clearKesmer with its progress on rows 17 to 21 below the
// picker's screen. The caller follows it with the shared pause, once the door's
// files are free to another run.
void resetOneKesmer(Console& console, FileTable& files, int n);

}  // namespace kesmaint
