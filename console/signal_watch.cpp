#include "console/signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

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

}  // namespace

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

}  // namespace kesmaint
