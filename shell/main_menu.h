// Start-up and the main menu loop.
#pragma once

#include <vector>

#include "common/text.h"
#include "console/console.h"
#include "files/file_table.h"

namespace kesmaint {

// The project's version, defined once in the top-level CMakeLists.txt.
inline constexpr std::string_view kVersionText = KESMAINT_VERSION;

// Shown when the command line names no configuration file that exists.
inline constexpr std::string_view kMissingConfigurationText =
    "Configuration File Name Not Found or Missing From Command Line";

// Shown, and the run ends having changed nothing, when another copy of the program
// holds the maintenance lock (on this machine or another) past the lock wait.
inline constexpr std::string_view kMaintenanceBusyText =
    "Another kesmaint is resetting or undoing in this door directory: nothing was changed.";

// Checks the configuration file named on the command line and reads it through.
// A missing name or file shows the missing-configuration message and ends the
// program (ProgramEnd). The caller keeps the lines for the whole run.
std::vector<Text> startUp(Console& console, FileTable& files, const Text& configName);

// Draws the menu, reads a choice and runs it, until X ends the program.
[[noreturn]] void mainMenu(Console& console, FileTable& files);

}  // namespace kesmaint
