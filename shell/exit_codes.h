// Every exit code the program ends with, in one place: scripts and crontabs act on
// them, so a code keeps its meaning from one release to the next. One value may
// stand for several outcomes that a caller treats alike.
#pragma once

namespace kesmaint {

// The run did what was asked, or ended the way the operator chose: X at the menu,
// Ctrl+C at a prompt, --help, --version, a clean --check, a reset or undo done.
inline constexpr int kExitDone = 0;

// The run changed nothing because it could not go on: a terminal too small to draw
// on, the maintenance lock held by another run, nothing to undo or a journal not to
// be trusted, no configuration file for --reset or --undo.
inline constexpr int kExitNothingDone = 1;

// --check found a fault in a question file.
inline constexpr int kExitFaultFound = 1;

// A mistake on the command line: an unknown option, a bad value, or a kesmer that
// the menu file does not list. The usual code for a usage error.
inline constexpr int kExitUsage = 2;

// --check could not read a question file.
inline constexpr int kExitUnreadable = 2;

// A fatal error, after its report line.
inline constexpr int kExitFatal = 255;

// Ended by a signal from outside (SIGTERM, SIGHUP), as a shell reports a process
// that the signal killed.
constexpr int exitCodeForSignal(int signal) { return 128 + signal; }

}  // namespace kesmaint
