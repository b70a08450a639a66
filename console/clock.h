// Where the terminal pieces read the time: the steady clock in the program, a clock
// that a test moves by hand in the tests, so that no test of the Esc key's quiet
// spell, a key wait's time limit or the frame rate has to sleep.
#pragma once

#include <chrono>
#include <functional>

namespace kesmaint {

using TimePoint = std::chrono::steady_clock::time_point;
using TimeSource = std::function<TimePoint()>;

}  // namespace kesmaint
