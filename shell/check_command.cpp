#include "shell/check_command.h"

#include <algorithm>
#include <string_view>

#include "common/error_text.h"
#include "common/fatal_error.h"
#include "files/file_table.h"
#include "shell/exit_codes.h"
#include "validate/author_check.h"

namespace kesmaint {

namespace {

constexpr std::string_view kLineFeedNote =
    "lines here end in LF alone, and only a CR ends a line for the door, so it reads them as "
    "one: save the file with CR LF line ends";

std::string unreadableLine(const std::string& name, std::string_view why) {
  return "kesmaint: " + name + ": " + std::string(why) + "\n";
}

}  // namespace

CheckRun checkQuestionFiles(const std::vector<std::string>& names) {
  CheckRun run;
  for (const std::string& name : names) {
    AuthorCheck check(name);
    FileTable files;
    bool readable = true;
    // A failure before the first line is read is the file's reading, not its content:
    // a name the rules refuse, a file held by another program.
    bool opened = false;
    try {
      if (files.fileExists(name)) {
        files.openForInput(name, 1);
        opened = true;
        check.run([&files] { return files.readLine(1); });
      } else {
        run.errors += unreadableLine(name, missingFileMessage());
        readable = false;
      }
    } catch (const FatalError& error) {
      // Here, unlike anywhere else in the program, a failure does not end the run:
      // it is this file's result, and the next file is still checked.
      if (!opened || !check.failedWith(error.key())) {
        run.errors += unreadableLine(name, errorText(error.key()));
        readable = false;
      }
    }
    // Faults found before a failure to read on are still worth knowing.
    for (const std::string& line : check.lines()) run.output += line;
    if (!check.clean() && check.lineFeedInText()) {
      run.output += name + ": note: " + std::string(kLineFeedNote) + "\n";
    }
    const int code = !readable ? kExitUnreadable : check.clean() ? kExitDone : kExitFaultFound;
    // A worse outcome has a higher code, so the run's code is its worst file's.
    static_assert(kExitDone < kExitFaultFound && kExitFaultFound < kExitUnreadable);
    run.exitCode = std::max(run.exitCode, code);
  }
  return run;
}

}  // namespace kesmaint
