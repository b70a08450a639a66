#include "console/input_wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace kesmaint {
namespace {

using std::chrono::milliseconds;

// Reads away the wake-up bytes, so that the next wait does not end at once.
void drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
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

}  // namespace kesmaint
