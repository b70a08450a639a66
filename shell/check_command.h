// kesmaint --check: question files checked for their authors, with no screen and
// no configuration file.
#pragma once

#include <string>
#include <vector>

#include "shell/exit_codes.h"

namespace kesmaint {

struct CheckRun {
  std::string output;  // the fault lines of every file, in the order given
  std::string errors;  // one line for each file that could not be read
  int exitCode = kExitDone;  // or kExitFaultFound, or kExitUnreadable: the worst file's
};

// Checks each file in turn, every one of them whatever the others hold. The names
// follow the program's file-name rules, as at the validation prompt.
CheckRun checkQuestionFiles(const std::vector<std::string>& names);

}  // namespace kesmaint
