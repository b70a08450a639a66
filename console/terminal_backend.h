// The terminal backend: the program's screen and keyboard on an ANSI terminal.
//
// This pair is the only code that touches the terminal or the standard streams'
// descriptors: raw mode, reading bytes, writing what the renderer made, the window
// size, the signals that arrive from outside, and giving it all back at the end.
// Its pieces (TerminalKeys, TerminalDisplay, SignalWatch and the descriptor helpers)
// also serve the redirection backend (stream_backend.h) for whichever standard
// stream is still a terminal, so that it needs no system header of its own.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/key_decoder.h"
#include "console/render.h"
#include "console/screen.h"

struct termios;

namespace kesmaint {

// What waiting for input on a descriptor found: bytes; nothing (the wait was cut
// short, or a wait before the deadline ran out); the end of input; a read error; or,
// for a key read, its time up with nothing read.
enum class InputWait { kBytes, kQuiet, kEnded, kFailed, kTimeUp };

using TimePoint = std::chrono::steady_clock::time_point;
// Where a backend reads the time: the steady clock, or one a test moves by hand.
using TimeSource = std::function<TimePoint()>;

// The time limit of one key read, shared by the keyboard of a terminal and by
// redirected input. A wait cut short (by a signal, or to settle a pending escape
// sequence) just goes round again; only a wait that began at or after the deadline
// and found nothing ends the read, so a read with timeout 0 still takes what has
// already arrived.
class KeyReadDeadline {
 public:
  // `timeoutMs` negative: no deadline.
  KeyReadDeadline(int timeoutMs, const TimeSource& now);

  // Waits for input on `fd` until the deadline, or for `sooner` if that is shorter,
  // and reads what has come into `bytes`. A signal caught by a SignalWatch whose
  // wakeFd() is given ends the wait early with kQuiet. kTimeUp once the deadline
  // has passed with nothing read.
  InputWait wait(int fd, std::string& bytes, int wakeFd,
                 std::optional<std::chrono::nanoseconds> sooner = std::nullopt);

 private:
  TimeSource now_;
  std::optional<TimePoint> deadline_;
};

// Writes all of `bytes`: 0 when done, else the errno with which the descriptor
// refused them.
int writeAll(int fd, std::string_view bytes);
bool isTerminal(int fd);
// The window size of the terminal on `fd`; empty when it does not say.
std::optional<TerminalSize> terminalSize(int fd);
// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) uses UTF-8.
bool environmentIsUtf8();

// Gives `backend` back (restore()) if the program leaves through exit() or
// std::terminate without doing so itself. Only one backend is guarded at a time.
void guardTerminal(ConsoleBackend* backend);
void unguardTerminal(ConsoleBackend* backend);

// SIGINT, SIGTERM and SIGHUP sent from outside, and window resizes, caught as flags
// for the main flow to act on; SIGPIPE ignored, so that a closed output pipe is a
// write error rather than sudden death in the middle of a reset. A wait for input
// must wake up when a signal comes, even one that comes just before the wait
// begins: the handler also writes a byte into a pipe that the wait watches.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // SIGINT throws ProgramBreak, SIGTERM and SIGHUP throw ProgramTerminated.
  void throwIfSignalled();
  // True once after each change of the window size.
  bool takeResize();
  // The descriptor to give KeyReadDeadline::wait(); -1 after restore().
  int wakeFd() const { return wakeRead_; }
  // Puts the handlers found at start back; idempotent.
  void restore();

 private:
  struct Saved;
  std::vector<Saved> saved_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};

// The keyboard of a terminal: raw mode, and the bytes of each key press decoded.
class TerminalKeys {
 public:
  // Saves the terminal's settings and puts it in raw mode. The Esc key's quiet spell
  // is measured on `now`.
  TerminalKeys(int fd, bool utf8, TimeSource now);
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // The next key within `timeoutMs` (negative: forever). `betweenWaits` runs before
  // every wait and after every wake-up: it acts on signals, and may throw. `signals`
  // ends a wait when a signal comes.
  std::optional<Key> read(int timeoutMs, const SignalWatch& signals,
                          const std::function<void()>& betweenWaits);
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

// Frames on a terminal: rendering, the frame rate during long work, the cursor for
// text written outside the screen, and the terminal's colours and cursor at the end.
class TerminalDisplay {
 public:
  // The frame rate is kept on `now`.
  TerminalDisplay(int fd, bool utf8, TimeSource now);

  void present(const Screen& screen, CursorShape cursor, bool waiting);
  // Sends the last presented screen if a frame is still owed.
  void sendOwedFrame();
  // The window changed: measures it and draws everything again.
  void redraw();
  void bell();
  // Sends any owed frame, puts the terminal cursor at the model's cursor (unless the
  // text follows earlier outside text with no frame between) and writes `text` as
  // it is.
  void writeOutside(std::string_view text);
  // Sends any owed frame, then default colours and the cursor in its default shape.
  // Idempotent.
  void restore();

 private:
  void send();
  void write(std::string_view bytes);

  int fd_;
  TimeSource now_;
  Renderer renderer_;
  TerminalSize size_;
  // The last screen the console presented; `owed_` while the terminal lags behind it.
  // The console's screen, which lives as long as the program. Kept by reference,
  // not copied: present() runs twice per record during a reset, and only the
  // frames actually sent need the cells.
  const Screen* screen_ = nullptr;
  CursorShape cursor_ = CursorShape::kHidden;
  bool presented_ = false;
  bool owed_ = false;
  std::optional<TimePoint> lastSent_;
  // True while the terminal's cursor stands after text written outside the screen.
  bool afterOutsideText_ = false;
  bool restored_ = false;
};

// Both standard streams on the terminal.
class TerminalBackend : public ConsoleBackend {
 public:
  // Takes the terminal over: raw mode on `inputFd`, frames on `outputFd`; the Esc
  // key's quiet spell and the frame rate measured on `now`.
  explicit TerminalBackend(int inputFd = 0, int outputFd = 1,
                           TimeSource now = std::chrono::steady_clock::now);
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
  void restore() override;

 private:
  void checkSignals();

  SignalWatch signals_;
  TerminalDisplay display_;
  TerminalKeys keys_;
  bool restored_ = false;
};

}  // namespace kesmaint
