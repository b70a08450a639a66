// The configuration file's name, taken from the command line.
#pragma once

#include <string>
#include <vector>

#include "common/text.h"

namespace kesmaint {

// The words left after the options joined by single blanks, with the blanks at the
// start dropped and a to z in capitals; every other character, blanks inside and
// after the name included, stays as it is. No word gives the empty text.
Text configNameFromWords(const std::vector<std::string>& words);

}  // namespace kesmaint
