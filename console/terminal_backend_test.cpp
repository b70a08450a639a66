#include "console/terminal_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

using std::chrono::milliseconds;

Key ch(int code) { return Key{static_cast<std::uint8_t>(code), 0}; }
Key ext(int scanCode) { return Key{0, static_cast<std::uint8_t>(scanCode)}; }

// A pseudo-terminal: the backend gets the terminal side, the test plays the
// terminal emulator on the other side, typing keys and reading what was sent.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(terminal_, 0);
    setSize(25, 80);
  }
  ~Pty() {
    if (terminal_ >= 0) close(terminal_);
    closeEmulator();
  }
  int terminal() const { return terminal_; }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Types `bytes` and waits until the terminal side can read them, so that a read
  // that does not wait finds them.
  void typeAndSettle(const std::string& bytes) {
    type(bytes);
    pollfd watched{terminal_, POLLIN, 0};
    ASSERT_EQ(poll(&watched, 1, 5000), 1);
  }
  void setSize(unsigned short rows, unsigned short columns) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Everything the program has sent, once it has been quiet for a little while.
  std::string received() {
    std::string out;
    pollfd watched{master_, POLLIN, 0};
    while (poll(&watched, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }
  void closeEmulator() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

// A clock that moves only when the test moves it.
class HandClock {
 public:
  TimeSource source() {
    return [this] { return now_; };
  }
  void advance(milliseconds by) { now_ += by; }

 private:
  TimePoint now_{};
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Raw mode: no echo, no line editing, no signals or flow control from keys, no
// output translation; restore() puts every setting back, once, and gives the
// cursor and colours back.
TEST(TerminalBackend, RawModeAndRestore) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
  TerminalBackend backend(pty.terminal(), pty.terminal());
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);

  backend.restore();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(pty.received(), "\033[0m\033[0 q\033[?25h");
  backend.restore();
  EXPECT_EQ(pty.received(), "");
}

// Keys typed on the terminal arrive decoded; Ctrl+C is a key, not a signal.
TEST(TerminalBackend, KeysFromTheTerminal) {
  Pty pty;
  TerminalBackend backend(pty.terminal(), pty.terminal());
  pty.type("\033[1;5Da\x7f\x03\r");
  EXPECT_EQ(backend.readKey(-1, true), ext(115));
  EXPECT_EQ(backend.readKey(-1, true), ch('a'));
  EXPECT_EQ(backend.readKey(-1, true), ch(8));
  EXPECT_EQ(backend.readKey(-1, true), ch(3));
  EXPECT_EQ(backend.readKey(-1, true), ch(13));
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);

  // Flushing drops what was typed and not yet read.
  pty.typeAndSettle("zz");
  backend.flushKeys();
  EXPECT_EQ(backend.readKey(30, false), std::nullopt);
}

// A lone ESC becomes the Esc key once the terminal has been quiet for 50 ms on the
// backend's clock, not a moment before; a read that does not wait gives nothing
// meanwhile.
TEST(TerminalBackend, LoneEscape) {
  Pty pty;
  HandClock clock;
  TerminalBackend backend(pty.terminal(), pty.terminal(), clock.source());
  pty.typeAndSettle("\033");
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);
  clock.advance(milliseconds(49));
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);
  clock.advance(milliseconds(1));
  EXPECT_EQ(backend.readKey(0, false), ch(27));

  // The rest of a sequence within the spell makes it a key, not Esc.
  pty.typeAndSettle("\033");
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);
  clock.advance(milliseconds(49));
  pty.typeAndSettle("OP");
  EXPECT_EQ(backend.readKey(0, false), ext(59));
  clock.advance(milliseconds(50));
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);
}

// Frames: the first clears the terminal; during long work a frame less than 33 ms
// after the last one sent waits, the first one after that goes out, and a frame
// for a key wait goes out at once.
TEST(TerminalBackend, FramesAndFrameRate) {
  Pty pty;
  HandClock clock;
  TerminalBackend backend(pty.terminal(), pty.terminal(), clock.source());
  Screen screen;
  backend.present(screen, CursorShape::kHidden, true);
  EXPECT_EQ(pty.received().rfind("\033[0m\033[2J", 0), 0u);

  screen.placeCursor(3, 1);
  screen.printText("one");
  backend.present(screen, CursorShape::kHidden, false);
  EXPECT_EQ(pty.received(), "");
  clock.advance(milliseconds(33));
  backend.present(screen, CursorShape::kHidden, false);
  EXPECT_TRUE(contains(pty.received(), "one"));

  screen.printText("two");
  clock.advance(milliseconds(32));
  backend.present(screen, CursorShape::kHidden, false);
  EXPECT_EQ(pty.received(), "");
  screen.printText("six");
  backend.present(screen, CursorShape::kUnderline, true);
  const std::string waiting = pty.received();
  EXPECT_TRUE(contains(waiting, "\033[3;4Htwosix"));
  EXPECT_TRUE(contains(waiting, "\033[3 q\033[?25h"));
}

// Text outside the screen starts at the model's cursor, after any frame still owed.
TEST(TerminalBackend, WriteOutside) {
  Pty pty;
  TerminalBackend backend(pty.terminal(), pty.terminal());
  Screen screen;
  backend.present(screen, CursorShape::kHidden, true);
  pty.received();
  screen.placeCursor(13, 49);
  screen.printText("2");
  backend.present(screen, CursorShape::kHidden, true);
  backend.present(screen, CursorShape::kHidden, false);
  pty.received();
  backend.writeOutside("*Break*");
  EXPECT_EQ(pty.received(), "\033[13;50H*Break*");
  // The closing prompt goes on from there.
  backend.writeOutside("\r\nHit any key to return to system");
  backend.writeOutside("\r\n");
  EXPECT_EQ(pty.received(), "\r\nHit any key to return to system\r\n");
  backend.bell();
  EXPECT_EQ(pty.received(), "\a");
}

// SIGINT from outside breaks, SIGHUP and SIGTERM end the program, SIGWINCH draws
// everything again for the new size.
TEST(TerminalBackend, Signals) {
  Pty pty;
  TerminalBackend backend(pty.terminal(), pty.terminal());
  Screen screen;
  backend.present(screen, CursorShape::kHidden, true);
  pty.received();

  std::raise(SIGINT);
  EXPECT_THROW(backend.readKey(-1, true), ProgramBreak);
  std::raise(SIGHUP);
  try {
    backend.present(screen, CursorShape::kHidden, true);
    ADD_FAILURE() << "no termination";
  } catch (const ProgramTerminated& terminated) {
    EXPECT_EQ(terminated.signal, SIGHUP);
  }

  pty.setSize(24, 100);
  std::raise(SIGWINCH);
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);
  const std::string redrawn = pty.received();
  EXPECT_EQ(redrawn.rfind("\033[0m\033[2J", 0), 0u);
  EXPECT_TRUE(contains(redrawn, "\033[24;1H"));
  EXPECT_FALSE(contains(redrawn, "\033[25;1H"));
}

// The wake-up pipe is not inherited by a child, and never blocks a handler: more
// signals than the pipe holds bytes all return, and count as one resize.
TEST(SignalWatch, WakePipeNeverBlocks) {
  SignalWatch watch;
  EXPECT_NE(fcntl(watch.wakeFd(), F_GETFD) & FD_CLOEXEC, 0);
  // Checked first: with a blocking pipe the flood below would hang, not fail.
  ASSERT_NE(fcntl(watch.wakeFd(), F_GETFL) & O_NONBLOCK, 0);
  const int capacity = fcntl(watch.wakeFd(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  for (int i = 0; i <= capacity; ++i) std::raise(SIGWINCH);
  EXPECT_TRUE(watch.takeResize());
  EXPECT_FALSE(watch.takeResize());
}

// A terminal that hangs up ends the program as its hang-up signal would.
TEST(TerminalBackend, HangUp) {
  Pty pty;
  TerminalBackend backend(pty.terminal(), pty.terminal());
  pty.closeEmulator();
  try {
    backend.readKey(-1, true);
    ADD_FAILURE() << "no termination";
  } catch (const ProgramTerminated& terminated) {
    EXPECT_EQ(terminated.signal, SIGHUP);
  }
}

// The size check: 80 by 24 or more is fine, a smaller terminal gets one line, and a
// terminal that does not tell its size is let through.
TEST(TerminalBackend, SizeProblem) {
  Pty pty;
  EXPECT_EQ(TerminalBackend::sizeProblem(pty.terminal()), std::nullopt);
  pty.setSize(24, 80);
  EXPECT_EQ(TerminalBackend::sizeProblem(pty.terminal()), std::nullopt);
  pty.setSize(50, 79);
  EXPECT_EQ(TerminalBackend::sizeProblem(pty.terminal()),
            "the terminal is 79 columns by 50 rows; at least 80 by 24 are needed");
  pty.setSize(23, 132);
  EXPECT_TRUE(TerminalBackend::sizeProblem(pty.terminal()).has_value());
  pty.setSize(0, 0);
  EXPECT_EQ(TerminalBackend::sizeProblem(pty.terminal()), std::nullopt);
}

}  // namespace
}  // namespace kesmaint
