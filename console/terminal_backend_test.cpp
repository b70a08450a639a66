#include "console/terminal_backend.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <string>

#include "common/fatal_error.h"
#include "console/terminal_testutil.h"

namespace kesmaint {
namespace {

// restore() gives back all the backend changed: the terminal's settings, its cursor
// and colours, the signal handlers; once.
TEST(TerminalBackend, Restore) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
  struct sigaction handlerBefore {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &handlerBefore), 0);
  TerminalBackend backend(pty.terminal(), pty.terminal());
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);

  backend.restore();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  struct sigaction handlerAfter {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &handlerAfter), 0);
  EXPECT_EQ(handlerAfter.sa_handler, handlerBefore.sa_handler);
  EXPECT_EQ(pty.received(), "\033[0m\033[0 q\033[?25h");
  backend.restore();
  EXPECT_EQ(pty.received(), "");
}

// SIGINT from outside breaks, SIGHUP and SIGTERM end the program, SIGWINCH draws
// everything again for the new size.
TEST(TerminalBackend, Signals) {
  Pty pty;
  TerminalBackend backend(pty.terminal(), pty.terminal());
  Screen screen;
  backend.present(screen, CursorShape::kHidden, true);
  pty.received();

  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_THROW(backend.readKey(-1, true), ProgramBreak);
  ASSERT_EQ(std::raise(SIGHUP), 0);
  try {
    backend.present(screen, CursorShape::kHidden, true);
    ADD_FAILURE() << "no termination";
  } catch (const ProgramTerminated& terminated) {
    EXPECT_EQ(terminated.signal, SIGHUP);
  }

  pty.setSize(24, 100);
  ASSERT_EQ(std::raise(SIGWINCH), 0);
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);
  const std::string redrawn = pty.received();
  EXPECT_EQ(redrawn.rfind("\033[0m\033[2J", 0), 0u);
  EXPECT_NE(redrawn.find("\033[24;1H"), std::string::npos);
  EXPECT_EQ(redrawn.find("\033[25;1H"), std::string::npos);
}

// The backend's clock times both the Esc key's quiet spell and the frame rate; keys
// reach the console through the backend, and flushing drops those not yet read.
TEST(TerminalBackend, KeysAndFramesOnItsClock) {
  Pty pty;
  HandClock clock;
  TerminalBackend backend(pty.terminal(), pty.terminal(), clock.source());
  pty.typeAndSettle("\033");
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);
  clock.advance(std::chrono::milliseconds(50));
  EXPECT_EQ(backend.readKey(0, false), (Key{27, 0}));

  Screen screen;
  backend.present(screen, CursorShape::kHidden, true);
  pty.received();
  screen.printText("x");
  backend.present(screen, CursorShape::kHidden, false);
  EXPECT_EQ(pty.received(), "");
  clock.advance(std::chrono::milliseconds(33));
  backend.present(screen, CursorShape::kHidden, false);
  EXPECT_NE(pty.received().find('x'), std::string::npos);

  pty.typeAndSettle("zz");
  backend.flushKeys();
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);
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
