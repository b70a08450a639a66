/*
 * Drives the standard streams, using the terminal display or terminal key reader for whichever
 * descriptor is a terminal, and byte-per-key reading or plain writes otherwise. Each present and
 * redirected read first runs checkSignals(), which redraws after a resize and turns a pending
 * signal into an exception. giveBack() runs once, from restore() or the destructor, and puts the
 * terminal and signal handlers back.
 */
#include "console/stream_backend.h"

#include <cerrno>
#include <utility>

#include "common/fatal_error.h"
#include "console/exit_guard.h"
#include "console/input_wait.h"
#include "console/terminal_io.h"

namespace kesmaint {
namespace {

constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kNul = 0x00;
constexpr Key kEnterKey{kCr, 0};
constexpr Key kCtrlAtKey{0, scan::kCtrlAt};

}  // namespace

StreamBackend::StreamBackend(int inputFd, int outputFd, TimeSource now)
    : inputFd_(inputFd), outputFd_(outputFd), now_(std::move(now)) {
  if (isTerminal(outputFd_)) display_.emplace(outputFd_, environmentIsUtf8(), now_);
  if (isTerminal(inputFd_)) terminalKeys_.emplace(inputFd_, environmentIsUtf8(), now_);
  // The exit guard is registered only when a terminal is in use, and giveBack() removes it.
  if (display_ || terminalKeys_) guardTerminal(this);
}

StreamBackend::~StreamBackend() { giveBack(); }

void StreamBackend::checkSignals() {
  // The resize flag is taken before a pending signal throws, so the redraw still happens on the
  // way out.
  if (signals_.takeResize() && display_) display_->redraw();
  signals_.throwIfSignalled();
}

void StreamBackend::present(const Screen& screen, CursorShape cursor, bool waiting) {
  checkSignals();
  if (display_) display_->present(screen, cursor, waiting);
}

std::optional<Key> StreamBackend::readKey(int timeoutMs, bool inLineEntry) {
  if (terminalKeys_) return terminalKeys_->read(timeoutMs, signals_, [this] { checkSignals(); });
  return readRedirected(timeoutMs, inLineEntry);
}

std::optional<Key> StreamBackend::readRedirected(int timeoutMs, bool inLineEntry) {
  // The deadline is made once, before the loop, so quiet wake-ups and re-polls do not restart the
  // timeout.
  KeyReadDeadline deadline(timeoutMs, now_);
  for (;;) {
    checkSignals();
    while (next_ < input_.size()) {
      const auto byte = static_cast<unsigned char>(input_[next_++]);
      // afterCr_ lives across calls. For "\r\n", CR gives Enter and the LF is skipped, even when
      // it arrives in a later read. "\n\r" gives two Enters.
      const bool lfOfCrLf = afterCr_ && byte == kLf;
      afterCr_ = byte == kCr;
      if (lfOfCrLf) continue;
      if (byte == kCr || byte == kLf) return kEnterKey;
      if (byte == kNul) return kCtrlAtKey;
      return Key{byte, 0};
    }
    // The end is reported only after every buffered byte has been taken.
    if (ended_) {
      if (inLineEntry) raiseError(err::kInputPastEndOfFile);
      throw ProgramEnd{};
    }
    // A pipe may not have its next byte yet: wait for it as for a key.
    switch (deadline.wait(inputFd_, input_, signals_.wakeFd())) {
      case InputWait::kBytes:
        // Reading starts again at the front of input_ as the wait has filled it.
        next_ = 0;
        break;
      // Loops back so that a signal that woke the wait is acted on.
      case InputWait::kQuiet:
        break;
      case InputWait::kTimeUp:
        return std::nullopt;
      case InputWait::kEnded:
        ended_ = true;
        break;
      case InputWait::kFailed:
        raiseError(err::kDeviceIoError);
    }
  }
}

void StreamBackend::flushKeys() {
  if (terminalKeys_) terminalKeys_->flush();
}

void StreamBackend::bell() {
  if (display_) display_->bell();
}

void StreamBackend::transcript(std::string_view text) {
  // A terminal output already shows the text in its frames.
  if (display_) return;
  if (const int error = writeAll(outputFd_, text); error != 0) {
    // A full disk is told apart; any other write failure is a device error.
    raiseError(error == ENOSPC ? err::kDiskFull : err::kDeviceIoError);
  }
}

void StreamBackend::writeOutside(std::string_view text) {
  if (display_) {
    display_->writeOutside(text);
  } else {
    // This is the report of an ending program: if the output refuses it, the exit
    // code is all that is left to tell.
    static_cast<void>(writeAll(outputFd_, text));
  }
}

void StreamBackend::giveBack() {
  if (restored_) return;
  restored_ = true;
  unguardTerminal(this);
  if (display_) display_->restore();
  if (terminalKeys_) terminalKeys_->restore();
  signals_.restore();
}

}  // namespace kesmaint
