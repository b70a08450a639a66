// The command line: the options, read into a value before anything else runs.
//
// Options come first; the first argument that is not an option, or everything after
// "--", is the rest of the line: the configuration file's name (joined by single
// blanks, as configNameFromWords does) or, with --check, the question files.
// Reading the options touches nothing: no terminal, no file, no output, so that
// --help and --version work anywhere, and a mistake costs nothing.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kesmaint {

enum class RunMode {
  kMenu,     // the full-screen program on the configuration file named
  kHelp,     // usage and options on standard output
  kVersion,  // name and version on standard output
  kCheck,    // every fault of each question file, one line each, no screen
  kUndo,     // undo the last reset of the door that the configuration file names
  kReset,    // a reset of one kesmer or all, as the menu's choices 2 and 3, no screen
};

// The kesmer --reset names for a reset of every kesmer.
inline constexpr int kResetAll = 0;

inline constexpr std::chrono::milliseconds kDefaultLockWait{1000};
// Longer than any node holds a record for a moment; past it a waiting operator
// would take the program for hung.
inline constexpr std::chrono::milliseconds kMaxLockWait{600'000};

struct Options {
  RunMode mode = RunMode::kMenu;
  // How long a reset waits for a record lock that another node holds.
  std::chrono::milliseconds lockWait = kDefaultLockWait;
  // The kesmer --reset clears, 1 to 10, or kResetAll.
  int resetKesmer = kResetAll;
  // --reset or --undo only says what it would change.
  bool dryRun = false;
  // The arguments after the options, as given: with --check the question files,
  // otherwise the words of the configuration file's name.
  std::vector<std::string> operands;
};

// A mistake on the command line. The text names the option or the value and is
// meant for one line on standard error, after the program's name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads argv[1..argc-1]. Raises UsageError for an unknown option, an option missing
// its value or given a bad one, two options asking for different modes, --check
// without files, and --dry-run without --reset or --undo. --help and --version win
// over everything after them.
Options readOptions(int argc, const char* const* argv);

// The --help text, printed from the table of options.
std::string helpText();

// "kesmaint VERSION".
std::string versionText();

// The line that points a user who made a mistake to --help.
std::string usageErrorLine(const UsageError& error);

}  // namespace kesmaint
