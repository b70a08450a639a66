// The one place every way out of the program ends: a fatal error, a break, the
// end of the program, or a signal from outside. Each runs the same closing steps:
// close every file (which releases every record lock), restore the terminal, exit.
#include "shell/shell.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/error_text.h"
#include "common/fatal_error.h"
#include "console/backend_factory.h"
#include "console/console.h"
#include "files/file_table.h"
#include "shell/check_command.h"
#include "shell/command_line.h"
#include "shell/door_commands.h"
#include "shell/exit_codes.h"
#include "shell/main_menu.h"
#include "shell/options.h"
#include "shell/report_text.h"

namespace kesmaint {
namespace {

// Long enough to swallow the keys typed around the failure before the prompt waits.
constexpr auto kPromptSettle = std::chrono::milliseconds(200);

// Memory running out is reported as the program's own error 7, from where it was met.
FatalError outOfMemory(std::source_location where = std::source_location::current()) {
  return FatalError(numberedErrorKey(err::kOutOfMemory), codeAddress(where));
}

// Writes `text` whole to a standard stream that is not the console. Nothing is left
// to tell when the stream itself fails, so its failure is not looked at.
void writeStream(std::FILE* stream, std::string_view text) {
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), stream));
  static_cast<void>(std::fflush(stream));
}

// Reports a fatal error when there is no console: before it exists, or in a run
// that has none. The report goes to standard output alone.
int reportWithoutConsole(const FatalError& error) {
  writeStream(stdout, reportLine(error.key(), error.address()));
  return kExitFatal;
}

// The ways out of a run on the console, one for each thing that can end it. Every
// one closes every file (which releases every record lock) and restores the
// terminal; they differ in what is written first and in whether the closing prompt
// waits for a key.
class Closing {
 public:
  Closing(Console& console, FileTable& files) : console_(console), files_(files) {}

  int afterError(const FatalError& error) {
    showScreen();
    write(reportLine(error.key(), error.address()));
    files_.closeAll();
    std::optional<int> cutShort;
    if (error.key() < kFirstKeyWithoutAddress) cutShort = closingPrompt();
    backend().restore();
    return cutShort.value_or(kExitFatal);
  }

  // Ctrl+C at a prompt: "*Break*".
  int afterBreak() {
    backend().flushKeys();
    showScreen();
    write(breakText());
    files_.closeAll();
    const std::optional<int> cutShort = closingPrompt();
    backend().restore();
    return cutShort.value_or(kExitDone);
  }

  // X at the menu, the missing-configuration message, redirected input run out.
  int atEnd() {
    showScreen();
    files_.closeAll();
    backend().restore();
    return kExitDone;
  }

  // SIGTERM or SIGHUP: no prompt, since there may be nobody, or no terminal, left.
  int afterSignal(int signal) {
    files_.closeAll();
    write("\r\n");  // so that whatever comes next starts on a line of its own
    backend().restore();
    return exitCodeForSignal(signal);
  }

 private:
  ConsoleBackend& backend() { return console_.backend(); }

  // Shows the last frame, so that text written outside the screen lands after it.
  void showScreen() { backend().present(console_.screen(), CursorShape::kHidden, true); }

  void write(std::string_view text) { backend().writeOutside(text); }

  // "Hit any key to return to system" and one key, dropped. Skipped when either
  // standard stream is redirected: nobody may be there to answer. A signal while it
  // waits ends the wait, and the run then ends as the signal asks: the code it
  // returns, nullopt after a key.
  std::optional<int> closingPrompt() {
    if (!backend().interactive()) return std::nullopt;
    write(closingPromptText());
    std::this_thread::sleep_for(kPromptSettle);
    backend().flushKeys();
    try {
      static_cast<void>(backend().readKey(-1, false));
    } catch (const ProgramTerminated& terminated) {
      return exitCodeForSignal(terminated.signal);
    } catch (const ProgramBreak&) {
      return kExitDone;
    }
    backend().flushKeys();
    write("\r\n");
    return std::nullopt;
  }

  Console& console_;
  FileTable& files_;
};

// The menu on an open console, from the configuration file's check to the end of
// the run. The menu ends only by an exception, and each kind is one way out.
int runOnConsole(Console& console, const Text& configName, std::chrono::milliseconds lockWait) {
  FileTable files;
  Closing closing(console, files);
  try {
    files.setLockWait(lockWait, [&console] { console.refresh(); });
    // Held unchanged until the program ends, though no choice reads them yet.
    const std::vector<Text> configLines = startUp(console, files, configName);
    mainMenu(console, files);
  } catch (const std::bad_alloc&) {
    return closing.afterError(outOfMemory());
  } catch (const FatalError& error) {
    return closing.afterError(error);
  } catch (const ProgramBreak&) {
    return closing.afterBreak();
  } catch (const ProgramEnd&) {
    return closing.atEnd();
  } catch (const ProgramTerminated& terminated) {
    return closing.afterSignal(terminated.signal);
  }
}

// The full-screen program. An error before the console is open is reported by the
// caller, with nothing open to close.
int runMenu(const std::vector<std::string>& nameWords, std::chrono::milliseconds lockWait) {
  if (auto problem = consoleProblem()) {
    writeStream(stderr, "kesmaint: " + *problem + "\n");
    return kExitNothingDone;
  }
  const Text configName = configNameFromWords(nameWords);
  const std::unique_ptr<ConsoleBackend> backend = openConsoleBackend();
  Console console(*backend);
  return runOnConsole(console, configName, lockWait);
}

// The commands on the door's files (door_commands.h) have no menu and ask nothing:
// they are run from a shell prompt or a script, so like a redirected run they write
// plain lines on standard output, errors as the same one-line report (by the
// caller, once every file is closed), and their exit code tells whether anything
// was done. They need the configuration file, as the menu does.
int runDoorCommand(const std::vector<std::string>& nameWords, std::chrono::milliseconds lockWait,
                   const std::function<int(FileTable&, const Say&, const Say&)>& command) {
  FileTable files;
  // A held lock is waited for as in a reset; with no console to watch, a signal
  // during the wait ends the program by its default action, which drops every lock.
  files.setLockWait(lockWait, {});
  const auto say = [](std::string_view line) { writeStream(stdout, std::string(line) + "\n"); };
  const auto refuse = [](std::string_view line) {
    writeStream(stderr, "kesmaint: " + std::string(line) + "\n");
  };
  const Text configName = configNameFromWords(nameWords);
  if (configName.empty() || !files.fileExists(configName)) {
    say(kMissingConfigurationText);
    return kExitNothingDone;
  }
  return command(files, say, refuse);
}

int runMode(const Options& options) {
  switch (options.mode) {
    case RunMode::kHelp:
      writeStream(stdout, helpText());
      return kExitDone;
    case RunMode::kVersion:
      writeStream(stdout, versionText());
      return kExitDone;
    case RunMode::kCheck: {
      const CheckRun run = checkQuestionFiles(options.operands);
      writeStream(stdout, run.output);
      writeStream(stderr, run.errors);
      return run.exitCode;
    }
    case RunMode::kUndo:
      return runDoorCommand(options.operands, options.lockWait,
                            [&options](FileTable& files, const Say& say, const Say&) {
                              return undoCommand(files, options.dryRun, say);
                            });
    case RunMode::kReset:
      return runDoorCommand(options.operands, options.lockWait,
                            [&options](FileTable& files, const Say& say, const Say& refuse) {
                              return resetCommand(files, options.resetKesmer, options.dryRun,
                                                  say, refuse);
                            });
    case RunMode::kMenu:
      break;
  }
  return runMenu(options.operands, options.lockWait);
}

}  // namespace

int runShell(int argc, char** argv) {
  // Whatever is not caught by a run on the console ends here: by the time it
  // arrives, every file the run opened has been closed by its destructor.
  try {
    return runMode(readOptions(argc, argv));
  } catch (const UsageError& error) {
    writeStream(stderr, usageErrorLine(error));
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    return reportWithoutConsole(outOfMemory());
  } catch (const FatalError& error) {
    return reportWithoutConsole(error);
  }
}

}  // namespace kesmaint
