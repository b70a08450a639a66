// Start-up, the main menu loop, and the one place every way out of the program ends.
#pragma once

namespace kesmaint {

// Runs the program; returns its exit code.
int runShell(int argc, char** argv);

}  // namespace kesmaint
