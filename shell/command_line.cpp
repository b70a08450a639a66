#include "shell/command_line.h"

namespace kesmaint {

Text configNameFromWords(const std::vector<std::string>& words) {
  // The shell has already split the command line at blanks; joining with one blank
  // gives back a name that held single blanks, the closest we can get to the line
  // as typed.
  Text line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) appendText(line, " ");
    appendText(line, words[i]);
  }
  return upperCase(trimLeadingBlanks(line));
}

}  // namespace kesmaint
