// Main menu choice 1: ask for a kesmer question file and check it against the
// door's limits, showing the first fault (or " Validation Complete ") on row 20.
#pragma once

#include <string_view>

#include "console/console.h"
#include "files/file_table.h"

namespace kesmaint {

// Row 20 when no file answers to the name typed.
inline constexpr std::string_view kNotFoundMessage = " Unable to Locate Kesmer Filename ";

// Reads the named file as text file 1 and closes every file before it returns.
// Only the file's content is answered on screen; any other failure (the file ends
// before its counts are satisfied, a refused open, a bad name) raises FatalError.
// The file is only ever read.
void validateQuestionFile(Console& console, FileTable& files);

}  // namespace kesmaint
