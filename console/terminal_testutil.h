// Stand-ins for what the terminal pieces meet outside the program: a
// pseudo-terminal whose other side the test plays, and a clock that moves only when
// the test moves it.
#pragma once

#include <chrono>
#include <string>

#include "console/clock.h"

namespace kesmaint {

// The code under test gets the terminal side; the test plays the terminal emulator
// on the other side, typing keys and reading what was sent. It starts 25 by 80, with
// the settings a new terminal has (cooked, echoing).
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int terminal() const { return terminal_; }
  void type(const std::string& bytes);
  // Types `bytes` and waits until the terminal side can read them, so that a read
  // that does not wait finds them.
  void typeAndSettle(const std::string& bytes);
  void setSize(unsigned short rows, unsigned short columns);
  // Output as the keyboard's raw mode leaves it, for tests of the frames alone: the
  // bytes sent arrive as they are, LF not turned into CR LF.
  void sendAsIs();
  // Everything the program has sent, once it has been quiet for a little while.
  std::string received();
  // The emulator goes away: the terminal side hangs up.
  void closeEmulator();

 private:
  int master_ = -1;
  int terminal_ = -1;
};

class HandClock {
 public:
  TimeSource source() {
    return [this] { return now_; };
  }
  void advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  TimePoint now_{};
};

}  // namespace kesmaint
