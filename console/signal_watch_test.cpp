#include "console/signal_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

// What the main flow makes of the signals that came since it last looked: a break,
// the end with the signal's number, or nothing; a request to terminate wins over a
// break not yet acted on, whichever came first. Each is acted on once.
TEST(SignalWatch, WhatEachSignalMeans) {
  constexpr int kBreak = -1;
  constexpr int kNothing = 0;
  struct Case {
    std::vector<int> raised;
    int outcome;  // kBreak, kNothing, or the signal ProgramTerminated carries
  };
  const Case cases[] = {
      {{SIGINT}, kBreak},
      {{SIGTERM}, SIGTERM},
      {{SIGHUP}, SIGHUP},
      {{SIGINT, SIGINT}, kBreak},
      // Termination wins over a pending break.
      {{SIGINT, SIGTERM}, SIGTERM},
      {{SIGTERM, SIGINT}, SIGTERM},
      {{SIGHUP, SIGINT}, SIGHUP},
      // The later request to terminate is the one reported.
      {{SIGTERM, SIGHUP}, SIGHUP},
      // A resize is not a reason to stop, and a closed pipe does not kill.
      {{SIGWINCH}, kNothing},
      {{SIGPIPE}, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raised));
    SignalWatch watch;
    for (int signal : c.raised) ASSERT_EQ(std::raise(signal), 0);
    int outcome = kNothing;
    try {
      watch.throwIfSignalled();
    } catch (const ProgramBreak&) {
      outcome = kBreak;
    } catch (const ProgramTerminated& terminated) {
      outcome = terminated.signal;
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_NO_THROW(watch.throwIfSignalled());
  }
}

// The handlers found at start are all back after restore(), the one that ignored
// SIGPIPE included.
TEST(SignalWatch, HandlersPutBack) {
  const int watched[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE};
  struct sigaction before[std::size(watched)] = {};
  for (std::size_t i = 0; i < std::size(watched); ++i)
    ASSERT_EQ(sigaction(watched[i], nullptr, &before[i]), 0);
  SignalWatch watch;
  watch.restore();
  for (std::size_t i = 0; i < std::size(watched); ++i) {
    SCOPED_TRACE(watched[i]);
    struct sigaction after {};
    ASSERT_EQ(sigaction(watched[i], nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before[i].sa_handler);
  }
  EXPECT_EQ(watch.wakeFd(), -1);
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
  for (int i = 0; i <= capacity; ++i) ASSERT_EQ(std::raise(SIGWINCH), 0);
  EXPECT_TRUE(watch.takeResize());
  EXPECT_FALSE(watch.takeResize());
}

}  // namespace
}  // namespace kesmaint
