// Chooses the backend for how the program was started: the terminal, or
// redirected standard streams.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/backend.h"

namespace kesmaint {

// Why the console cannot be used (a terminal smaller than 80x24), or nullopt.
// Checked before anything is drawn.
std::optional<std::string> consoleProblem();

std::unique_ptr<ConsoleBackend> openConsoleBackend();

}  // namespace kesmaint
