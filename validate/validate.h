// Main menu choice 1: ask for a kesmer question file and check it against the
// door's limits, showing the first fault (or " Validation Complete ") on row 20.
#pragma once

#include "console/console.h"
#include "files/file_table.h"

namespace kesmaint {

// Reads the named file as text file 1 and closes every file before it returns.
// Only the file's content is answered on screen; any other failure (the file ends
// before its counts are satisfied, a refused open, a bad name) raises FatalError.
// The file is only ever read.
void validateQuestionFile(Console& console, FileTable& files);

}  // namespace kesmaint
