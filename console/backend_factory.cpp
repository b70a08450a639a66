#include "console/backend_factory.h"

#include "console/stream_backend.h"
#include "console/terminal_backend.h"
#include "console/terminal_io.h"

namespace kesmaint {
namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

}  // namespace

std::optional<std::string> consoleProblem() {
  // Only a terminal that shows the screen has to be large enough.
  if (!isTerminal(kStandardOutput)) return std::nullopt;
  return TerminalBackend::sizeProblem(kStandardOutput);
}

std::unique_ptr<ConsoleBackend> openConsoleBackend() {
  if (isTerminal(kStandardInput) && isTerminal(kStandardOutput)) {
    return std::make_unique<TerminalBackend>(kStandardInput, kStandardOutput);
  }
  return std::make_unique<StreamBackend>(kStandardInput, kStandardOutput);
}

}  // namespace kesmaint
