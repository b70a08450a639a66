// Support for the tests that run the built program against a door directory: a run
// of the program with its input and output redirected, the fatal report it ends
// with, and the figures line each proof prints.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kesmaint::door {

// The configuration file and a kesmer menu of ten entries, so that choice 2 can pick
// any kesmer from 1 to 10.
void writeDoorTextFiles(const std::filesystem::path& dir);

struct ProgramRun {
  int exitCode = -1;   // 128 + signal when killed by a signal
  std::string output;  // standard output and standard error, in that order
  bool timedOut = false;
};

// One run of the built program for runPrograms: as runProgram's arguments, and when
// it starts, counted from the moment the first run is let go.
struct ProgramStart {
  std::filesystem::path dir;
  std::string input;
  std::filesystem::path outputFile;
  std::vector<std::string> environment;
  std::vector<std::string> arguments = {"DOOR.CFG"};
  std::chrono::microseconds delay{0};
};

// Runs the built program in `dir` with `arguments` (`kesmaint DOOR.CFG` unless told
// otherwise), with `input` as its whole standard input and its output in
// `outputFile` (outside the door directory, so that nothing the program prints lands
// among the door's files). `environment` adds NAME=VALUE entries.
ProgramRun runProgram(const std::filesystem::path& dir, const std::string& input,
                      const std::filesystem::path& outputFile,
                      const std::vector<std::string>& environment = {}, int timeoutSeconds = 60,
                      const std::vector<std::string>& arguments = {"DOOR.CFG"});

// Runs the programs side by side, for races: each is made ready to start (its
// process forked, its files opened) before the first is let go, so that the delays
// between their starts are those asked for, give or take the start of a process.
// Waits for every one; `timeoutSeconds` bounds each.
std::vector<ProgramRun> runPrograms(const std::vector<ProgramStart>& starts, int timeoutSeconds);

// Environment entries that load the test preload library (tests/faults) with no
// fault to inject, only to skip the program's timed pauses, which follow all file
// work of a reset.
std::vector<std::string> skipPausesEnvironment();

// Choice 3, or choice 2 for `kesmer` and a key for its closing pause, typed at the
// main menu, then X: a reset that finishes ends the program with exit code 0.
std::string resetAllInput();
std::string resetOneInput(int kesmer);

// The error text of the fatal report line ("Disk full" of "\r\nDisk full in module
// KESMAINT at address 1A2B:3C4D\r\n"), or nullopt when the output holds none.
std::optional<std::string> fatalReportText(const std::string& output);

// Prints a figures line and appends it to the file that KESMAINT_FIGURES names, so
// that a CI run can show every proof's figures together at its end.
void reportFigures(const std::string& line);

// Reads an integer setting from the environment (for longer soaks by hand).
int settingFromEnvironment(const char* name, int fallback);

}  // namespace kesmaint::door
