#include "console/stream_backend.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "common/fatal_error.h"
#include "tests/support/test_support.h"

namespace kesmaint {
namespace {

Key ch(int code) { return Key{static_cast<std::uint8_t>(code), 0}; }
const Key kEnter = ch(13);

// A pipe standing for a redirected standard stream.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    closeReadEnd();
    closeWriteEnd();
  }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void put(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeReadEnd() { closeEnd(fds_[0]); }
  void closeWriteEnd() { closeEnd(fds_[1]); }
  // Everything written so far (the write end must be closed).
  std::string drain() {
    std::string out;
    char buffer[512];
    ssize_t got;
    while ((got = read(fds_[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(got));
    return out;
  }

 private:
  static void closeEnd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

// Every key of a redirected input until its end, which a key poll meets as the end
// of the program.
std::vector<Key> allKeys(const std::string& input) {
  Pipe in;
  Pipe out;
  in.put(input);
  in.closeWriteEnd();
  StreamBackend backend(in.readEnd(), out.writeEnd());
  std::vector<Key> keys;
  try {
    for (;;) {
      std::optional<Key> key = backend.readKey(-1, false);
      if (!key) {
        ADD_FAILURE() << "a wait without end gave no key";
        break;
      }
      keys.push_back(*key);
    }
  } catch (const ProgramEnd&) {
  }
  return keys;
}

// A line ends at CR, at LF, or at CR LF taken together: one Enter each. Other bytes,
// control bytes included, are the keys of their codes.
TEST(StreamBackend, LineEnds) {
  struct Case {
    std::string input;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"ab\r", {ch('a'), ch('b'), kEnter}},
      {"ab\n", {ch('a'), ch('b'), kEnter}},
      {"ab\r\n", {ch('a'), ch('b'), kEnter}},
      {"1\r\n2\r\n", {ch('1'), kEnter, ch('2'), kEnter}},
      {"\r\r", {kEnter, kEnter}},
      {"\n\n", {kEnter, kEnter}},
      {"\n\r", {kEnter, kEnter}},
      {"\r\n\n", {kEnter, kEnter}},
      {"\r\n\r\n", {kEnter, kEnter}},
      {"", {}},
      {"x\033\x03\t\x08\x7f\x1a", {ch('x'), ch(27), ch(3), ch(9), ch(8), ch(127), ch(26)}},
      {"\x82\xFF", {ch(130), ch(255)}},     // code-page bytes as they are
      {std::string(1, '\0'), {Key{0, 3}}},  // Ctrl+@, not Ctrl+Break
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(allKeys(c.input), c.keys);
  }
}

// The LF of a CR LF is recognised even when it arrives later than the CR, and the
// Enter of the CR is not held back waiting for it.
TEST(StreamBackend, CrLfAcrossReads) {
  Pipe in;
  Pipe out;
  StreamBackend backend(in.readEnd(), out.writeEnd());
  in.put("a\r");
  EXPECT_EQ(backend.readKey(-1, true), ch('a'));
  EXPECT_EQ(backend.readKey(-1, true), kEnter);
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);
  in.put("\nb\n");
  EXPECT_EQ(backend.readKey(-1, true), ch('b'));
  EXPECT_EQ(backend.readKey(-1, true), kEnter);
}

// At the end of input, line entry fails with error 62 and a key poll or wait ends
// the program; the end stays the end.
TEST(StreamBackend, EndOfInput) {
  Pipe in;
  Pipe out;
  in.put("z");
  in.closeWriteEnd();
  StreamBackend backend(in.readEnd(), out.writeEnd());
  EXPECT_EQ(backend.readKey(-1, true), ch('z'));
  EXPECT_TRUE(raisesError(err::kInputPastEndOfFile, [&] { backend.readKey(-1, true); }))
      << "line entry at the end of input";
  EXPECT_THROW(backend.readKey(0, false), ProgramEnd);
  EXPECT_THROW(backend.readKey(-1, false), ProgramEnd);
  EXPECT_THROW(backend.readKey(-1, true), FatalError);
}

// A pipe with nothing in it yet: a poll gives nothing at once, a timed wait gives
// nothing after its time.
TEST(StreamBackend, WaitsOnAnEmptyPipe) {
  Pipe in;
  Pipe out;
  StreamBackend backend(in.readEnd(), out.writeEnd());
  EXPECT_EQ(backend.readKey(0, false), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(backend.readKey(40, false), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_FALSE(backend.keysFromKeyboard());
  EXPECT_FALSE(backend.interactive());
}

// Redirected output gets the transcript and the text written outside the screen,
// nothing else: no frame, no bell, no escape sequence.
TEST(StreamBackend, TranscriptOnly) {
  Pipe in;
  Pipe out;
  {
    StreamBackend backend(in.readEnd(), out.writeEnd());
    Screen screen;
    screen.placeCursor(5, 5);
    screen.printText("drawn");
    backend.present(screen, CursorShape::kUnderline, true);
    backend.transcript("drawn\r\n");
    backend.bell();
    backend.writeOutside("\r\nFile not found\r\n");
    backend.restore();
  }
  out.closeWriteEnd();
  EXPECT_EQ(out.drain(), "drawn\r\n\r\nFile not found\r\n");
}

// An output that refuses the transcript is an error, not silence: a closed pipe is
// a device error (not sudden death by SIGPIPE).
TEST(StreamBackend, RefusedTranscript) {
  Pipe in;
  Pipe out;
  out.closeReadEnd();
  StreamBackend backend(in.readEnd(), out.writeEnd());
  EXPECT_TRUE(raisesError(err::kDeviceIoError, [&] { backend.transcript("lost\r\n"); }));
  // The report of that error must not fail again.
  backend.writeOutside("Device I/O error\r\n");
}

// SIGINT from outside is a break, SIGTERM and SIGHUP end the program; the handlers
// found at start are back after restore().
TEST(StreamBackend, SignalsFromOutside) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  Pipe in;
  Pipe out;
  {
    StreamBackend backend(in.readEnd(), out.writeEnd());
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_THROW(backend.readKey(-1, true), ProgramBreak);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    try {
      backend.present(Screen(), CursorShape::kHidden, false);
      ADD_FAILURE() << "no termination";
    } catch (const ProgramTerminated& terminated) {
      EXPECT_EQ(terminated.signal, SIGTERM);
    }
    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_THROW(backend.readKey(0, false), ProgramTerminated);
    // Acted on once: the flag is gone.
    EXPECT_EQ(backend.readKey(0, false), std::nullopt);
    backend.restore();
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A signal ends a wait without end even when another thread takes it, so that no
// interrupted system call is there to tell the wait (as when a signal comes just
// before the wait begins).
TEST(StreamBackend, SignalWakesTheWait) {
  Pipe in;
  Pipe out;
  StreamBackend backend(in.readEnd(), out.writeEnd());
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);  // the sender thread takes SIGTERM
  std::atomic<bool> woken = false;
  std::thread sender([&] {
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(getpid(), SIGTERM);
    // Should the wait not wake, a key ends it late, and the test fails, not hangs.
    for (int i = 0; i < 200 && !woken; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!woken) in.put("k");
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(backend.readKey(-1, true), ProgramTerminated);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  woken = true;
  sender.join();
  pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
}

}  // namespace
}  // namespace kesmaint
