// The keyboard of a terminal: raw mode while the console is open, and the bytes of
// each key press decoded into keys within a key read's time limit.
//
// The terminal's settings are saved before raw mode is set and put back by
// restore(), on every way out; raw mode itself, flag by flag, is in
// terminal_keys.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "console/clock.h"
#include "console/key_decoder.h"
#include "console/keys.h"
#include "console/signal_watch.h"

struct termios;

namespace kesmaint {

class TerminalKeys {
 public:
  // Saves the settings of the terminal on `fd` and puts it in raw mode. The Esc
  // key's quiet spell is measured on `now`.
  TerminalKeys(int fd, bool utf8, TimeSource now);
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // The next key within `timeoutMs` (negative: forever). `betweenWaits` runs before
  // every wait and after every wake-up: it acts on signals, and may throw. `signals`
  // ends a wait when a signal comes. A terminal that hangs up ends the program as
  // its hang-up signal would (ProgramTerminated).
  std::optional<Key> read(int timeoutMs, const SignalWatch& signals,
                          const std::function<void()>& betweenWaits);
  // Drops the keys typed and not yet read.
  void flush();
  // Puts the saved settings back; idempotent.
  void restore();

 private:
  int fd_;
  std::unique_ptr<termios> saved_;
  TimeSource now_;
  KeyDecoder decoder_;
  std::vector<Key> keys_;  // decoded and not yet taken, oldest first
  TimePoint lastInput_;
  bool restored_ = false;
};

}  // namespace kesmaint
