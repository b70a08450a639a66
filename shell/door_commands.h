// The commands that work on the door's files with no screen, for a shell prompt, a
// crontab or a board's nightly event: --reset and --undo, either as a dry run. They
// ask nothing and say what they do in plain lines; each works only under the
// door directory's maintenance lock, so that no other reset or undo, on this
// machine or another, works beside it.
#pragma once

#include <functional>
#include <string_view>

#include "files/file_table.h"

namespace kesmaint {

using Say = std::function<void(std::string_view)>;

// Clears kesmer `kesmer` (1 to 10, or 0 for all) as menu choice 2 or 3 does, or in
// a dry run counts what it would clear, and says what it cleared through `say`;
// returns the exit code. A kesmer the picker would not accept (one KESMER.MNU does
// not list) is one line through `refuse`, with kExitUsage and nothing changed.
// File errors raise.
int resetCommand(FileTable& files, int kesmer, bool dryRun, const Say& say, const Say& refuse);

// Undoes the last reset, or in a dry run says what the undo would put back;
// returns the exit code. File errors raise.
int undoCommand(FileTable& files, bool dryRun, const Say& say);

}  // namespace kesmaint
