// What the backends ask of a standard stream's descriptor outside key reading:
// whether it is a terminal, the terminal's size, writing all of a string to it;
// and the user's character set, which decides the bytes a terminal sends and gets.
#pragma once

#include <optional>
#include <string_view>

#include "console/render.h"

namespace kesmaint {

// Writes all of `bytes`: 0 when done, else the errno with which the descriptor
// refused them.
int writeAll(int fd, std::string_view bytes);
bool isTerminal(int fd);
// The window size of the terminal on `fd`; empty when it does not say.
std::optional<TerminalSize> terminalSize(int fd);
// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) uses UTF-8.
bool environmentIsUtf8();

}  // namespace kesmaint
