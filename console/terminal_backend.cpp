// The terminal backend: raw mode, keys, frames and signals on a POSIX terminal.
//
// Every escape sequence written here is made in render.cpp, which lists them all;
// this file adds only the text that the shell writes outside the screen. What we
// change, and how each change is undone on every way out:
//   - termios of the input terminal: saved at start, raw mode set (no echo, no line
//     editing, no signals from Ctrl+C, Ctrl+Z or Ctrl+\, no flow control from
//     Ctrl+S/Ctrl+Q, no Ctrl+V literal-next, no CR/LF translation in or out), and
//     put back by restore();
//   - the cursor, hidden or reshaped by the frames: restore() shows it in the
//     terminal's default shape (a terminal cannot be asked what shape it had);
//   - colours: restore() resets them;
//   - signal handlers for SIGINT, SIGTERM, SIGHUP, SIGWINCH and SIGPIPE: put back.
// restore() runs from the shell on every way out, from the destructors, and as a
// last resort from atexit and from std::terminate.
#include "console/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <utility>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

using std::chrono::milliseconds;

// During long work, frames closer together than this are dropped (about 30 a second).
constexpr milliseconds kFrameInterval{33};

constexpr int kMinimumRows = 24;
constexpr int kMinimumColumns = kScreenColumns;

// Signal handlers take no argument, so what they catch has to be global; each flag
// is only ever set by a handler and read-and-cleared by the main flow.
volatile std::sig_atomic_t gPendingSignal = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gWakeFd = -1;  // write end of the SignalWatch's pipe

extern "C" void onSignal(int signal) {
  if (signal == SIGWINCH) {
    gResized = 1;
  } else if (gPendingSignal == 0 || signal != SIGINT) {
    // A request to terminate wins over a break that has not been acted on yet.
    gPendingSignal = signal;
  }
  const int savedErrno = errno;
  if (gWakeFd >= 0) {
    const char wake = 0;
    // A full pipe already holds a wake-up: losing this byte loses nothing.
    static_cast<void>(write(gWakeFd, &wake, 1));
  }
  errno = savedErrno;
}

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

// The backend to give back if the program leaves without calling restore(): atexit
// and terminate handlers take no argument either.
ConsoleBackend* gGuarded = nullptr;
std::terminate_handler gPreviousTerminate = nullptr;

void restoreGuarded() {
  ConsoleBackend* backend = gGuarded;
  gGuarded = nullptr;
  if (backend != nullptr) backend->restore();
}

[[noreturn]] void terminateRestoringTerminal() {
  restoreGuarded();
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

// Milliseconds for poll() to wait `left`: rounded up, since waking a millisecond
// early would only go round once more.
int pollMilliseconds(std::chrono::nanoseconds left) {
  if (left <= std::chrono::nanoseconds::zero()) return 0;
  const auto ms = std::chrono::ceil<milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 1'000'000));
}

// Waits up to `timeoutMs` (negative: forever) for input on `fd` and reads what has
// come into `bytes`; input on `wakeFd` ends the wait early with kQuiet.
InputWait readAvailable(int fd, int timeoutMs, std::string& bytes, int wakeFd) {
  bytes.clear();
  pollfd watched[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const nfds_t count = wakeFd >= 0 ? 2 : 1;
  const int ready = poll(watched, count, timeoutMs);
  if (ready < 0) return errno == EINTR ? InputWait::kQuiet : InputWait::kFailed;
  if (count == 2 && watched[1].revents != 0) drain(wakeFd);
  if (watched[0].revents == 0) return InputWait::kQuiet;
  char buffer[256];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    bytes.assign(buffer, static_cast<std::size_t>(got));
    return InputWait::kBytes;
  }
  if (got == 0) return InputWait::kEnded;
  if (errno == EINTR || errno == EAGAIN) return InputWait::kQuiet;
  // A terminal whose other side has gone away reports EIO.
  return errno == EIO ? InputWait::kEnded : InputWait::kFailed;
}

}  // namespace

KeyReadDeadline::KeyReadDeadline(int timeoutMs, const TimeSource& now) : now_(now) {
  if (timeoutMs >= 0) deadline_ = now_() + milliseconds(timeoutMs);
}

InputWait KeyReadDeadline::wait(int fd, std::string& bytes, int wakeFd,
                                std::optional<std::chrono::nanoseconds> sooner) {
  const TimePoint now = now_();
  const bool passed = deadline_ && now >= *deadline_;
  std::optional<std::chrono::nanoseconds> left;
  if (deadline_) left = *deadline_ - now;
  if (sooner && (!left || *sooner < *left)) left = sooner;
  const InputWait found = readAvailable(fd, left ? pollMilliseconds(*left) : -1, bytes, wakeFd);
  return found == InputWait::kQuiet && passed ? InputWait::kTimeUp : found;
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(done));
    } else if (done < 0 && errno == EAGAIN) {
      // A descriptor left non-blocking by whoever started us: wait until it drains.
      pollfd watched{fd, POLLOUT, 0};
      poll(&watched, 1, -1);
    } else if (done == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

bool isTerminal(int fd) { return isatty(fd) == 1; }

std::optional<TerminalSize> terminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return std::nullopt;
  return TerminalSize{size.ws_row, size.ws_col};
}

bool environmentIsUtf8() {
  return localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

void guardTerminal(ConsoleBackend* backend) {
  static const bool installed = [] {
    std::atexit(restoreGuarded);
    gPreviousTerminate = std::set_terminate(terminateRestoringTerminal);
    return true;
  }();
  static_cast<void>(installed);
  gGuarded = backend;
}

void unguardTerminal(ConsoleBackend* backend) {
  if (gGuarded == backend) gGuarded = nullptr;
}

// ---------------------------------------------------------------------------
// SignalWatch

struct SignalWatch::Saved {
  int signal;
  struct sigaction action;
};

SignalWatch::SignalWatch() {
  gPendingSignal = 0;
  gResized = 0;
  // Non-blocking from the start: a handler that finds the pipe full must return at
  // once, and a child the program starts must not inherit the pipe.
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) raiseError(err::kTooManyFiles);
  wakeRead_ = ends[0];
  wakeWrite_ = ends[1];
  gWakeFd = wakeWrite_;
  struct sigaction watch {};
  watch.sa_handler = onSignal;
  sigemptyset(&watch.sa_mask);
  watch.sa_flags = 0;  // no SA_RESTART: poll() must return when a signal comes
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE}) {
    Saved saved{signal, {}};
    if (sigaction(signal, signal == SIGPIPE ? &ignore : &watch, &saved.action) != 0) {
      // Unwatched, a break or a hang-up would kill the program in the middle of a
      // write: refuse to start, with what was set up so far put back.
      restore();
      raiseError(err::kDeviceIoError);
    }
    saved_.push_back(saved);
  }
}

SignalWatch::~SignalWatch() { restore(); }

void SignalWatch::throwIfSignalled() {
  const int signal = gPendingSignal;
  if (signal == 0) return;
  gPendingSignal = 0;
  if (signal == SIGINT) throw ProgramBreak{};
  throw ProgramTerminated{signal};
}

bool SignalWatch::takeResize() {
  if (gResized == 0) return false;
  gResized = 0;
  return true;
}

void SignalWatch::restore() {
  for (const Saved& saved : saved_) sigaction(saved.signal, &saved.action, nullptr);
  saved_.clear();
  if (gWakeFd == wakeWrite_) gWakeFd = -1;
  closeFd(wakeRead_);
  closeFd(wakeWrite_);
}

// ---------------------------------------------------------------------------
// TerminalKeys

TerminalKeys::TerminalKeys(int fd, bool utf8, TimeSource now)
    : fd_(fd), saved_(std::make_unique<termios>()), now_(std::move(now)), decoder_(utf8) {
  if (tcgetattr(fd_, saved_.get()) != 0) raiseError(err::kDeviceIoError);
  termios raw = *saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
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

// ---------------------------------------------------------------------------
// TerminalDisplay

TerminalDisplay::TerminalDisplay(int fd, bool utf8, TimeSource now)
    : fd_(fd),
      now_(std::move(now)),
      renderer_(utf8),
      size_(terminalSize(fd).value_or(TerminalSize{})) {}

void TerminalDisplay::present(const Screen& screen, CursorShape cursor, bool waiting) {
  screen_ = &screen;
  cursor_ = cursor;
  presented_ = true;
  owed_ = true;
  if (waiting || !lastSent_ || now_() - *lastSent_ >= kFrameInterval) send();
}

void TerminalDisplay::sendOwedFrame() {
  if (owed_) send();
}

void TerminalDisplay::redraw() {
  size_ = terminalSize(fd_).value_or(size_);
  renderer_.invalidate();
  if (presented_) send();
}

void TerminalDisplay::bell() { write(Renderer::bellSequence()); }

void TerminalDisplay::writeOutside(std::string_view text) {
  std::string out;
  if (presented_) {
    sendOwedFrame();
    // Text that follows earlier outside text goes on from where that left off.
    if (!afterOutsideText_) out = renderer_.cursorForText(captureFrame(*screen_, cursor_), size_);
  }
  out += text;
  write(out);
  afterOutsideText_ = true;
  // The text may have scrolled the terminal: if a frame comes after all, nothing
  // drawn can be trusted to be where we left it.
  renderer_.invalidate();
}

void TerminalDisplay::restore() {
  if (restored_) return;
  restored_ = true;
  sendOwedFrame();
  write(Renderer::restoreSequence());
}

void TerminalDisplay::send() {
  const std::string frame = renderer_.render(captureFrame(*screen_, cursor_), size_);
  write(frame);
  if (!frame.empty()) afterOutsideText_ = false;
  owed_ = false;
  lastSent_ = now_();
}

void TerminalDisplay::write(std::string_view bytes) {
  // A terminal that refuses output has gone away; its hang-up ends the program, and
  // there is nobody left to tell.
  if (!bytes.empty()) static_cast<void>(writeAll(fd_, bytes));
}

// ---------------------------------------------------------------------------
// TerminalBackend

TerminalBackend::TerminalBackend(int inputFd, int outputFd, TimeSource now)
    : display_(outputFd, environmentIsUtf8(), now), keys_(inputFd, environmentIsUtf8(), now) {
  guardTerminal(this);
}

TerminalBackend::~TerminalBackend() { restore(); }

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

void TerminalBackend::restore() {
  if (restored_) return;
  restored_ = true;
  unguardTerminal(this);
  display_.restore();
  keys_.restore();
  signals_.restore();
}

}  // namespace kesmaint
