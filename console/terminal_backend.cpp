// What the terminal backend changes, and how each change is undone:
//   - termios of the input terminal: raw mode, the saved settings put back
//     (TerminalKeys);
//   - the cursor, hidden or reshaped by the frames, shown in its default shape, and
//     the colours reset (TerminalDisplay);
//   - the handlers of SIGINT, SIGTERM, SIGHUP, SIGWINCH and SIGPIPE: put back
//     (SignalWatch).
// giveBack() undoes them all, from the shell's restore() on every way out, from the
// destructor, and as a last resort from atexit and std::terminate.
#include "console/terminal_backend.h"

#include "console/exit_guard.h"
#include "console/terminal_io.h"

namespace kesmaint {
namespace {

constexpr int kMinimumRows = 24;
constexpr int kMinimumColumns = kScreenColumns;

}  // namespace

TerminalBackend::TerminalBackend(int inputFd, int outputFd, const TimeSource& now)
    : display_(outputFd, environmentIsUtf8(), now), keys_(inputFd, environmentIsUtf8(), now) {
  guardTerminal(this);
}

TerminalBackend::~TerminalBackend() { giveBack(); }

std::optional<std::string> TerminalBackend::sizeProblem(int fd) {
  const std::optional<TerminalSize> size = terminalSize(fd);
  if (!size || (size->rows >= kMinimumRows && size->columns >= kMinimumColumns))
    return std::nullopt;
  return "the terminal is " + std::to_string(size->columns) + " columns by " +
         std::to_string(size->rows) + " rows; at least " + std::to_string(kMinimumColumns) +
         " by " + std::to_string(kMinimumRows) + " are needed";
}

void TerminalBackend::checkSignals() {
  if (signals_.takeResize()) display_.redraw();
  signals_.throwIfSignalled();
}

void TerminalBackend::present(const Screen& screen, CursorShape cursor, bool waiting) {
  checkSignals();
  display_.present(screen, cursor, waiting);
}

std::optional<Key> TerminalBackend::readKey(int timeoutMs, bool /*inLineEntry*/) {
  return keys_.read(timeoutMs, signals_, [this] { checkSignals(); });
}

void TerminalBackend::flushKeys() { keys_.flush(); }

void TerminalBackend::bell() { display_.bell(); }

// The terminal shows the screen itself; the transcript is for redirected output.
void TerminalBackend::transcript(std::string_view /*text*/) {}

void TerminalBackend::writeOutside(std::string_view text) { display_.writeOutside(text); }

void TerminalBackend::giveBack() {
  if (restored_) return;
  restored_ = true;
  unguardTerminal(this);
  display_.restore();
  keys_.restore();
  signals_.restore();
}

}  // namespace kesmaint
