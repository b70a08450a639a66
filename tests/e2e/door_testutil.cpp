/*
 * Builds the door's record files as byte strings from patterned bytes, derives what a reset must
 * leave in them, and compares the results byte for byte; tests write the built records, run the
 * program, then check each file with sameBytes against the derived expectations.
 */
#include "tests/e2e/door_testutil.h"

namespace kesmaint::e2e {

std::string userRecord(const std::string& marks, unsigned seed) {
  std::string record = patternBytes(kUserLength, seed);
  record.replace(kMarksOffset, 10, marks);
  return record;
}

std::string commentRecord(std::int16_t kesmer, unsigned seed) {
  std::string record = patternBytes(kCommentLength, seed);
  // The unsigned cast gives a negative kesmer its two's-complement bytes, so -1 writes 0xFF 0xFF.
  const auto value = static_cast<std::uint16_t>(kesmer);
  record[0] = static_cast<char>(value & 0xFF);
  record[1] = static_cast<char>(value >> 8);
  return record;
}

std::string withTotalsCleared(std::string totals, int n) {
  // Each kesmer's block is 502 bytes; for n = 3 it starts at 1004 and counters 1 to 250 fill bytes
  // 1006 to 1505.
  const auto block = static_cast<std::size_t>(502 * (n - 1));
  // Counter 0 of the block is the door's and keeps its value.
  totals.replace(block + 2, 500, 500, '\0');
  // The two-byte kesmer counters start at 5020; for n = 3 this one is at 5024.
  totals.replace(5020 + 2 * static_cast<std::size_t>(n - 1), 2, 2, '\0');
  return totals;
}

std::string withMarksBlanked(std::string users, int n) {
  // Only whole records are changed, so a trailing stray tail, such as 86 bytes, stays as it was.
  for (std::size_t start = 0; start + kUserLength <= users.size(); start += kUserLength) {
    if (n == 0) {
      users.replace(start + kMarksOffset, 10, 10, ' ');
    } else {
      users[start + kMarksOffset + static_cast<std::size_t>(n - 1)] = ' ';
    }
  }
  return users;
}

::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  auto result = ::testing::AssertionFailure();
  result << actual.size() << " bytes where " << expected.size()
         << " were expected; first difference at offset " << at;
  // When one file is a prefix of the other, `at` is the shorter length and no byte values are
  // printed.
  if (at < actual.size() && at < expected.size()) {
    result << ": " << static_cast<int>(static_cast<unsigned char>(actual[at])) << " where "
           << static_cast<int>(static_cast<unsigned char>(expected[at])) << " was expected";
  }
  return result;
}

}  // namespace kesmaint::e2e
