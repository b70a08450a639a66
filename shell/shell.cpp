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
#include "shell/main_menu.h"
#include "shell/options.h"
#include "shell/report_text.h"

namespace kesmaint {
namespace {

constexpr int kExitNormal = 0;
constexpr int kExitFatal = 255;

// Long enough to swallow the keys typed around the failure before the prompt waits.
constexpr auto kPromptSettle = std::chrono::milliseconds(200);

// Everything the closing steps need, so that each way out can share them.
class Closing {
 public:
  Closing(Console& console, FileTable& files) : console_(console), files_(files) {}

  // Shows the last frame, so that text written outside the screen lands after it.
  void showScreen() { console_.backend().present(console_.screen(), CursorShape::kHidden, true); }

  void write(std::string_view text) { console_.backend().writeOutside(text); }

  void closeFiles() { files_.closeAll(); }

  // "Hit any key to return to system" and one key, dropped. Skipped when either
  // standard stream is redirected: nobody may be there to answer.
  void closingPrompt() {
    ConsoleBackend& backend = console_.backend();
    if (!backend.interactive()) return;
    write(closingPromptText());
    std::this_thread::sleep_for(kPromptSettle);
    backend.flushKeys();
    (void)backend.readKey(-1, false);
    backend.flushKeys();
    write("\r\n");
  }

  void restore() { console_.backend().restore(); }

 private:
  Console& console_;
  FileTable& files_;
};

int reportFatal(Closing& closing, std::uint16_t key, std::uint32_t address) {
  closing.showScreen();
  closing.write(reportLine(key, address));
  closing.closeFiles();
  if (key < kFirstKeyWithoutAddress) closing.closingPrompt();
  closing.restore();
  return kExitFatal;
}

int reportBreak(Closing& closing) {
  closing.showScreen();
  closing.write(breakText());
  closing.closeFiles();
  closing.closingPrompt();
  closing.restore();
  return kExitNormal;
}

// Writes `text` whole to a standard stream that is not the console.
void writeStream(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Reports a fatal error before the console exists: the report goes to standard
// output alone, and nothing is open to close.
int reportWithoutConsole(const FatalError& error) {
  writeStream(stdout, reportLine(error.key(), error.address()));
  return kExitFatal;
}

// The full-screen program, from the configuration file's name to the end of the run.
int runMenu(const std::vector<std::string>& nameWords, std::chrono::milliseconds lockWait) {
  if (auto problem = consoleProblem()) {
    std::fprintf(stderr, "kesmaint: %s\n", problem->c_str());
    return 1;
  }
  std::unique_ptr<ConsoleBackend> backend;
  std::optional<Console> console;
  FileTable files;
  try {
    try {
      try {
        const Text configName = configNameFromWords(nameWords);
        backend = openConsoleBackend();
        console.emplace(*backend);
        files.setLockWait(lockWait, [&console] { console->refresh(); });
        // Held unchanged until the program ends, though no choice reads them yet.
        const std::vector<Text> configLines = startUp(*console, files, configName);
        mainMenu(*console, files);
      } catch (const std::bad_alloc&) {
        raiseError(err::kOutOfMemory);
      }
    } catch (const FatalError& error) {
      if (!console) return reportWithoutConsole(error);
      Closing closing(*console, files);
      return reportFatal(closing, error.key(), error.address());
    } catch (const ProgramBreak&) {
      backend->flushKeys();
      Closing closing(*console, files);
      return reportBreak(closing);
    } catch (const ProgramEnd&) {
      Closing closing(*console, files);
      closing.showScreen();
      closing.closeFiles();
      closing.restore();
      return kExitNormal;
    } catch (const ProgramTerminated& terminated) {
      Closing closing(*console, files);
      closing.closeFiles();
      closing.write("\r\n");  // so that whatever comes next starts on a line of its own
      closing.restore();
      return 128 + terminated.signal;
    }
  } catch (const ProgramTerminated& terminated) {
    // A signal while the closing prompt waited: the steps before it are done.
    files.closeAll();
    backend->restore();
    return 128 + terminated.signal;
  } catch (const ProgramBreak&) {
    files.closeAll();
    backend->restore();
    return kExitNormal;
  }
  return kExitNormal;  // not reached: the menu only ends by throwing
}

// The commands on the door's files (door_commands.h) have no menu and ask nothing:
// they are run from a shell prompt or a script, so like a redirected run they write
// plain lines on standard output, errors as the same one-line report, and their exit
// code tells whether anything was done. They need the configuration file, as the
// menu does.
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
  try {
    try {
      const Text configName = configNameFromWords(nameWords);
      if (configName.empty() || !files.fileExists(configName)) {
        say(kMissingConfigurationText);
        return kExitNothingDone;
      }
      return command(files, say, refuse);
    } catch (const std::bad_alloc&) {
      raiseError(err::kOutOfMemory);
    }
  } catch (const FatalError& error) {
    files.closeAll();
    return reportWithoutConsole(error);
  }
}

}  // namespace

int runShell(int argc, char** argv) {
  Options options;
  try {
    options = readOptions(argc, argv);
  } catch (const UsageError& error) {
    writeStream(stderr, usageErrorLine(error));
    return kExitUsage;
  }
  switch (options.mode) {
    case RunMode::kHelp:
      writeStream(stdout, helpText());
      return kExitNormal;
    case RunMode::kVersion:
      writeStream(stdout, versionText());
      return kExitNormal;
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

}  // namespace kesmaint
