// The door's record layouts as the tests spell them out, apart from the program's
// own: a test that took its numbers from the code under test would agree with a
// mistake in them. Shared with the door simulator, which is built without the test
// framework.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesmaint {

inline constexpr int kKesmers = 10;
inline constexpr std::size_t kUserLength = 257;     // a user record of KESMER.USR
inline constexpr std::size_t kMarksOffset = 47;     // its marks, one per kesmer
inline constexpr std::uint8_t kBlank = 0x20;        // a mark cleared
inline constexpr std::size_t kTotalsLength = 5140;  // record 1 of KEsmer.ToT
inline constexpr int kTallies = 250;                // counters 1 to 250 of each kesmer
inline constexpr std::size_t kCommentLength = 804;  // a comment of KESMER.CMT

}  // namespace kesmaint
