// The signals that arrive from outside while the console is open.
//
// SIGINT, SIGTERM and SIGHUP, and window resizes, are caught as flags for the main
// flow to act on between waits: a handler may not unwind the stack, and a reset cut
// off in the middle of a write would leave a record half done. SIGPIPE is ignored,
// so that a closed output pipe is a write error rather than sudden death.
//
// A wait for input must wake up when a signal comes, even one that comes just before
// the wait begins, where no interrupted system call would tell it: the handler also
// writes a byte into a pipe that the wait watches.
#pragma once

#include <vector>

namespace kesmaint {

class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // SIGINT throws ProgramBreak, SIGTERM and SIGHUP throw ProgramTerminated; each
  // signal is acted on once.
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

}  // namespace kesmaint
