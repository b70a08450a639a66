// The configuration file's name, taken from the command line.
#pragma once

#include "common/text.h"

namespace kesmaint {

// The arguments after the program's name joined by single blanks, with the blanks at
// the start dropped and a to z in capitals; every other character, blanks inside and
// after the name included, stays as it is. No argument gives the empty text.
Text configNameFromArguments(int argc, const char* const* argv);

}  // namespace kesmaint
