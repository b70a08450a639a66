// The terminal backend: both standard streams on an ANSI terminal.
//
// A composition of the pieces that touch the terminal: the keyboard in raw mode
// (terminal_keys.h), the frames (terminal_display.h) and the signals from outside
// (signal_watch.h). It acts on the signals between waits, and gives everything back
// on every way out (exit_guard.h covers those that skip the destructors).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/clock.h"
#include "console/signal_watch.h"
#include "console/terminal_display.h"
#include "console/terminal_keys.h"

namespace kesmaint {

class TerminalBackend : public ConsoleBackend {
 public:
  // Takes the terminal over: raw mode on `inputFd`, frames on `outputFd`; the Esc
  // key's quiet spell and the frame rate measured on `now`.
  explicit TerminalBackend(int inputFd = 0, int outputFd = 1,
                           const TimeSource& now = std::chrono::steady_clock::now);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // A one-line complaint when the terminal on `fd` is smaller than 80 by 24; the
  // shell asks before taking the terminal over. A terminal that does not tell its
  // size is given the benefit of the doubt.
  static std::optional<std::string> sizeProblem(int fd = 1);

  void present(const Screen& screen, CursorShape cursor, bool waiting) override;
  std::optional<Key> readKey(int timeoutMs, bool inLineEntry) override;
  bool keysFromKeyboard() const override { return true; }
  void flushKeys() override;
  void bell() override;
  void transcript(std::string_view text) override;
  void writeOutside(std::string_view text) override;
  bool interactive() const override { return true; }
  void restore() override { giveBack(); }

 private:
  void checkSignals();
  // What restore() does; the destructor calls it directly, as a virtual call there
  // would not reach an override anyway.
  void giveBack();

  SignalWatch signals_;
  TerminalDisplay display_;
  TerminalKeys keys_;
  bool restored_ = false;
};

}  // namespace kesmaint
