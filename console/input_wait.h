// Waiting for input on a descriptor within the time limit of one key read, shared
// by the keyboard of a terminal and by redirected standard input.
//
// A wait cut short (by a signal, or to settle a pending escape sequence) just goes
// round again; only a wait that began at or after the deadline and found nothing
// ends the read, so a read with timeout 0 still takes what has already arrived.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "console/clock.h"

namespace kesmaint {

// What waiting for input on a descriptor found: bytes; nothing (the wait was cut
// short, or a wait before the deadline ran out); the end of input; a read error; or
// its time up with nothing read.
enum class InputWait { kBytes, kQuiet, kEnded, kFailed, kTimeUp };

class KeyReadDeadline {
 public:
  // `timeoutMs` negative: no deadline.
  KeyReadDeadline(int timeoutMs, const TimeSource& now);

  // Waits for input on `fd` until the deadline, or for `sooner` if that is shorter,
  // and reads what has come into `bytes`. A signal caught by a SignalWatch whose
  // wakeFd() is given ends the wait early with kQuiet. kTimeUp once the deadline
  // has passed with nothing read.
  InputWait wait(int fd, std::string& bytes, int wakeFd,
                 std::optional<std::chrono::nanoseconds> sooner = std::nullopt);

 private:
  TimeSource now_;
  std::optional<TimePoint> deadline_;
};

}  // namespace kesmaint
