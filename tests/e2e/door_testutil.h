// The door's record files as byte strings, for tests that run the program on them
// and compare the files afterwards byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/test_support.h"

namespace kesmaint::e2e {

inline constexpr std::size_t kUserLength = 257;
inline constexpr std::size_t kTotalsLength = 5140;
inline constexpr std::size_t kCommentLength = 804;
inline constexpr std::size_t kMarksOffset = 47;  // ten marks, one per kesmer

// A user record with these ten marks and every other byte from the pattern.
std::string userRecord(const std::string& marks, unsigned seed);

// A comment record for kesmer `kesmer` (16-bit little-endian), the rest patterned.
std::string commentRecord(std::int16_t kesmer, unsigned seed);

// `totals` with kesmer n's counters 1 to 250 and its kesmer counter zeroed in record 1:
// what a reset of kesmer n must leave.
std::string withTotalsCleared(std::string totals, int n);

// `users` with mark n (1 to 10) of each whole record blanked; n = 0 blanks all ten.
std::string withMarksBlanked(std::string users, int n);

// Success when the two files are equal byte for byte; otherwise names the lengths and
// the first offset where they differ (a whole record dump says nothing useful).
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

}  // namespace kesmaint::e2e
