// The redirection backend: standard input, standard output or both are not the
// terminal (a file, a pipe, a device).
//
// Input: a redirected standard input gives one key per byte, taken as a byte of the
// PC code page. A line ends at CR, at LF, or at CR LF together, and gives one Enter
// (13): files written on any system read the same. NUL gives the Ctrl+@ key (code 0,
// scan 3), never the Ctrl+Break key (0, 0). Other control bytes are the keys of
// their codes. At the end of input, line entry fails with error 62 ("Input past end
// of file"), and any other wait for a key ends the program as endProgram does
// (ProgramEnd). When standard input is still the terminal, its keyboard is read as
// the terminal backend reads it.
//
// Output: a redirected standard output receives the transcript, the characters that
// printing writes with CR LF line ends, and never an escape sequence; frames are not
// shown and the bell is not written. When standard output is still the terminal,
// frames are drawn on it as the terminal backend draws them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/clock.h"
#include "console/signal_watch.h"
#include "console/terminal_display.h"
#include "console/terminal_keys.h"

namespace kesmaint {

class StreamBackend : public ConsoleBackend {
 public:
  // Time (for waits, the Esc key and the frame rate) is measured on `now`.
  explicit StreamBackend(int inputFd = 0, int outputFd = 1,
                         TimeSource now = std::chrono::steady_clock::now);
  ~StreamBackend() override;
  StreamBackend(const StreamBackend&) = delete;
  StreamBackend& operator=(const StreamBackend&) = delete;

  void present(const Screen& screen, CursorShape cursor, bool waiting) override;
  std::optional<Key> readKey(int timeoutMs, bool inLineEntry) override;
  bool keysFromKeyboard() const override { return terminalKeys_.has_value(); }
  // Keys waiting in a redirected input are not a keyboard buffer: they stay.
  void flushKeys() override;
  void bell() override;
  void transcript(std::string_view text) override;
  void writeOutside(std::string_view text) override;
  bool interactive() const override { return false; }
  void restore() override { giveBack(); }

 private:
  std::optional<Key> readRedirected(int timeoutMs, bool inLineEntry);
  void checkSignals();
  // What restore() does; the destructor calls it directly, as a virtual call there
  // would not reach an override anyway.
  void giveBack();

  int inputFd_;
  int outputFd_;
  TimeSource now_;
  SignalWatch signals_;
  std::optional<TerminalKeys> terminalKeys_;  // when standard input is the terminal
  std::optional<TerminalDisplay> display_;    // when standard output is the terminal

  // Redirected input read so far and not yet taken.
  std::string input_;
  std::size_t next_ = 0;
  bool ended_ = false;
  bool afterCr_ = false;  // an LF right after a CR ends no second line

  bool restored_ = false;
};

}  // namespace kesmaint
