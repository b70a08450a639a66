#include "console/terminal_keys.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <optional>

#include "common/fatal_error.h"
#include "console/terminal_testutil.h"

namespace kesmaint {
namespace {

using std::chrono::milliseconds;

Key ch(int code) { return Key{static_cast<std::uint8_t>(code), 0}; }
Key ext(int scanCode) { return Key{0, static_cast<std::uint8_t>(scanCode)}; }

// A key read for the tests: no signal to act on between waits.
std::optional<Key> readKey(TerminalKeys& keys, const SignalWatch& signals, int timeoutMs) {
  return keys.read(timeoutMs, signals, [] {});
}

// Raw mode: no echo, no line editing, no signals or flow control from keys, no
// output translation; restore() puts every setting back.
TEST(TerminalKeys, RawModeAndRestore) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
  TerminalKeys keys(pty.terminal(), true, std::chrono::steady_clock::now);
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);

  keys.restore();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// Keys typed on the terminal arrive decoded; Ctrl+C is a key, not a signal.
TEST(TerminalKeys, KeysFromTheTerminal) {
  Pty pty;
  SignalWatch signals;
  TerminalKeys keys(pty.terminal(), true, std::chrono::steady_clock::now);
  pty.type("\033[1;5Da\x7f\x03\r");
  EXPECT_EQ(readKey(keys, signals, -1), ext(115));
  EXPECT_EQ(readKey(keys, signals, -1), ch('a'));
  EXPECT_EQ(readKey(keys, signals, -1), ch(8));
  EXPECT_EQ(readKey(keys, signals, -1), ch(3));
  EXPECT_EQ(readKey(keys, signals, -1), ch(13));
  EXPECT_EQ(readKey(keys, signals, 0), std::nullopt);

  // Flushing drops what was typed and not yet read.
  pty.typeAndSettle("zz");
  keys.flush();
  EXPECT_EQ(readKey(keys, signals, 30), std::nullopt);
}

// A lone ESC becomes the Esc key once the terminal has been quiet for 50 ms on the
// keyboard's clock, not a moment before; a read that does not wait gives nothing
// meanwhile.
TEST(TerminalKeys, LoneEscape) {
  Pty pty;
  HandClock clock;
  SignalWatch signals;
  TerminalKeys keys(pty.terminal(), true, clock.source());
  pty.typeAndSettle("\033");
  EXPECT_EQ(readKey(keys, signals, 0), std::nullopt);
  clock.advance(milliseconds(49));
  EXPECT_EQ(readKey(keys, signals, 0), std::nullopt);
  clock.advance(milliseconds(1));
  EXPECT_EQ(readKey(keys, signals, 0), ch(27));

  // The rest of a sequence within the spell makes it a key, not Esc.
  pty.typeAndSettle("\033");
  EXPECT_EQ(readKey(keys, signals, 0), std::nullopt);
  clock.advance(milliseconds(49));
  pty.typeAndSettle("OP");
  EXPECT_EQ(readKey(keys, signals, 0), ext(59));
  clock.advance(milliseconds(50));
  EXPECT_EQ(readKey(keys, signals, 0), std::nullopt);
}

// A signal that comes after the last look at the flags and before the wait begins
// still ends the wait, and the flags are looked at again.
TEST(TerminalKeys, SignalJustBeforeTheWait) {
  Pty pty;
  SignalWatch signals;
  TerminalKeys keys(pty.terminal(), true, std::chrono::steady_clock::now);
  int looks = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(keys.read(2000, signals,
                         [&] {
                           if (++looks == 1) {
                             ASSERT_EQ(std::raise(SIGWINCH), 0);
                           } else {
                             throw ProgramBreak{};
                           }
                         }),
               ProgramBreak);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
  EXPECT_TRUE(signals.takeResize());
}

// A terminal that hangs up ends the program as its hang-up signal would.
TEST(TerminalKeys, HangUp) {
  Pty pty;
  SignalWatch signals;
  TerminalKeys keys(pty.terminal(), true, std::chrono::steady_clock::now);
  pty.closeEmulator();
  try {
    readKey(keys, signals, -1);
    ADD_FAILURE() << "no termination";
  } catch (const ProgramTerminated& terminated) {
    EXPECT_EQ(terminated.signal, SIGHUP);
  }
}

}  // namespace
}  // namespace kesmaint
