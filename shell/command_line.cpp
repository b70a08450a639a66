#include "shell/command_line.h"

namespace kesmaint {

Text configNameFromArguments(int argc, const char* const* argv) {
  // The shell has already split the command line at blanks; joining with one blank
  // gives back a name that held single blanks, the closest we can get to the line
  // as typed.
  Text line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) appendText(line, " ");
    appendText(line, argv[i]);
  }
  return upperCase(trimLeadingBlanks(line));
}

}  // namespace kesmaint
