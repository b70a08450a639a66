#include "console/terminal_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console/terminal_testutil.h"

namespace kesmaint {
namespace {

using std::chrono::milliseconds;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Frames: the first clears the terminal; during long work a frame less than 33 ms
// after the last one sent waits, the first one after that goes out, and a frame
// for a key wait goes out at once.
TEST(TerminalDisplay, FramesAndFrameRate) {
  Pty pty;
  pty.sendAsIs();
  HandClock clock;
  TerminalDisplay display(pty.terminal(), true, clock.source());
  Screen screen;
  display.present(screen, CursorShape::kHidden, true);
  EXPECT_EQ(pty.received().rfind("\033[0m\033[2J", 0), 0u);

  screen.placeCursor(3, 1);
  screen.printText("one");
  display.present(screen, CursorShape::kHidden, false);
  EXPECT_EQ(pty.received(), "");
  clock.advance(milliseconds(33));
  display.present(screen, CursorShape::kHidden, false);
  EXPECT_TRUE(contains(pty.received(), "one"));

  screen.printText("two");
  clock.advance(milliseconds(32));
  display.present(screen, CursorShape::kHidden, false);
  EXPECT_EQ(pty.received(), "");
  screen.printText("six");
  display.present(screen, CursorShape::kUnderline, true);
  const std::string waiting = pty.received();
  EXPECT_TRUE(contains(waiting, "\033[3;4Htwosix"));
  EXPECT_TRUE(contains(waiting, "\033[3 q\033[?25h"));
}

// Text outside the screen starts at the model's cursor, after any frame still owed.
TEST(TerminalDisplay, WriteOutside) {
  Pty pty;
  pty.sendAsIs();
  TerminalDisplay display(pty.terminal(), true, std::chrono::steady_clock::now);
  Screen screen;
  display.present(screen, CursorShape::kHidden, true);
  pty.received();
  screen.placeCursor(13, 49);
  screen.printText("2");
  display.present(screen, CursorShape::kHidden, true);
  display.present(screen, CursorShape::kHidden, false);
  pty.received();
  display.writeOutside("*Break*");
  EXPECT_EQ(pty.received(), "\033[13;50H*Break*");
  // The closing prompt goes on from there.
  display.writeOutside("\r\nHit any key to return to system");
  display.writeOutside("\r\n");
  EXPECT_EQ(pty.received(), "\r\nHit any key to return to system\r\n");
  display.bell();
  EXPECT_EQ(pty.received(), "\a");
}

// The last screen is on the terminal before it is given back: an owed frame goes
// out first, then the colours and the cursor are reset, once.
TEST(TerminalDisplay, RestoreAfterTheOwedFrame) {
  Pty pty;
  pty.sendAsIs();
  HandClock clock;
  TerminalDisplay display(pty.terminal(), true, clock.source());
  Screen screen;
  display.present(screen, CursorShape::kHidden, true);
  pty.received();
  screen.printText("last");
  display.present(screen, CursorShape::kHidden, false);
  display.restore();
  const std::string sent = pty.received();
  const std::string restoreSequence = "\033[0m\033[0 q\033[?25h";
  ASSERT_GE(sent.size(), restoreSequence.size());
  EXPECT_EQ(sent.find(restoreSequence), sent.size() - restoreSequence.size());
  EXPECT_LT(sent.find("last"), sent.find(restoreSequence));
  display.restore();
  EXPECT_EQ(pty.received(), "");
}

}  // namespace
}  // namespace kesmaint
