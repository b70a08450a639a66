#include "console/terminal_keys.h"

#include <termios.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "common/fatal_error.h"
#include "console/input_wait.h"

namespace kesmaint {
namespace {

// The settings of raw mode: every byte a key sends reaches the decoder as it was
// sent, at once, and every byte the renderer writes reaches the screen as it is.
termios rawMode(const termios& saved) {
  termios raw = saved;
  // A break on the line is neither a signal, nor ignored, nor marked with extra
  // bytes: it arrives as one NUL. The eighth bit stays, for code-page and UTF-8
  // characters.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP);
  // Enter arrives as the CR the terminal sends and Ctrl+J as LF: the decoder tells
  // them apart, and neither is dropped or swapped.
  raw.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ICRNL);
  // Ctrl+S and Ctrl+Q are keys, not flow control that would freeze the screen; nor
  // does the driver send them to hold the terminal back when its input fills up.
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  // The renderer places every byte: no LF turned into CR LF, no tabs expanded.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // The screen shows only what the program draws: typed keys are not echoed.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  // Each key as it is typed, not a line after Enter; Backspace and Ctrl+U are keys
  // for the line editor, not the driver's line editing.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  // Ctrl+C, Ctrl+Z and Ctrl+\ are keys, not signals: Ctrl+C is the line editor's
  // break key, and a stopped or killed program would leave a reset half done.
  // Ctrl+V and Ctrl+O are keys too, not literal-next and discard-output.
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
  // Eight data bits and no parity, so that every byte value can arrive.
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A read returns as soon as one byte is there; waits are timed with poll().
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

TerminalKeys::TerminalKeys(int fd, bool utf8, TimeSource now)
    : fd_(fd), saved_(std::make_unique<termios>()), now_(std::move(now)), decoder_(utf8) {
  if (tcgetattr(fd_, saved_.get()) != 0) raiseError(err::kDeviceIoError);
  const termios raw = rawMode(*saved_);
  // TCSADRAIN: let what was written reach the terminal first, and keep what the
  // operator has typed ahead (the PC kept it in the keyboard buffer too).
  while (tcsetattr(fd_, TCSADRAIN, &raw) != 0) {
    if (errno != EINTR) raiseError(err::kDeviceIoError);
  }
}

TerminalKeys::~TerminalKeys() { restore(); }

std::optional<Key> TerminalKeys::read(int timeoutMs, const SignalWatch& signals,
                                      const std::function<void()>& betweenWaits) {
  KeyReadDeadline deadline(timeoutMs, now_);
  std::string bytes;
  for (;;) {
    betweenWaits();
    if (!keys_.empty()) {
      const Key key = keys_.front();
      keys_.erase(keys_.begin());
      return key;
    }
    // The decoder settles a pending sequence once its quiet spell is over; until
    // then the wait is cut to what is left of the spell.
    const std::chrono::nanoseconds quiet = now_() - lastInput_;
    decoder_.timeout(quiet, keys_);
    if (!keys_.empty()) continue;
    switch (deadline.wait(fd_, bytes, signals.wakeFd(), decoder_.waitLeft(quiet))) {
      case InputWait::kBytes:
        lastInput_ = now_();
        decoder_.feed(bytes, keys_);
        break;
      case InputWait::kQuiet:
        break;
      case InputWait::kTimeUp:
        return std::nullopt;
      case InputWait::kEnded:
      case InputWait::kFailed:
        // The terminal has hung up: end as its hang-up signal would.
        throw ProgramTerminated{SIGHUP};
    }
  }
}

void TerminalKeys::flush() {
  keys_.clear();
  decoder_.reset();
  tcflush(fd_, TCIFLUSH);
}

void TerminalKeys::restore() {
  if (restored_) return;
  restored_ = true;
  // Best effort: this also runs from atexit and terminate, where raising is no use.
  while (tcsetattr(fd_, TCSADRAIN, saved_.get()) != 0 && errno == EINTR) {
  }
}

}  // namespace kesmaint
