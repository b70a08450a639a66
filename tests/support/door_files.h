// The door's files as tests make and read them: records built from patterns, files
// found by their names in any letter case, and the files a reset changes taken
// together.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/door_layout.h"
#include "tests/support/test_support.h"

namespace kesmaint {

// A user record with its first marks from `marks` (ten, as a rule) and every other
// byte from the pattern of `seed`. ByteString is std::string or Bytes.
template <typename ByteString = std::string>
ByteString userRecord(std::string_view marks, unsigned seed) {
  ByteString record = patternBytes<ByteString>(kUserLength, seed);
  std::copy(marks.begin(), marks.end(), record.begin() + kMarksOffset);
  return record;
}

// A comment record of kesmer `kesmer` (16-bit little-endian), the rest from the
// pattern of `seed`.
template <typename ByteString = std::string>
ByteString commentRecord(std::int16_t kesmer, unsigned seed) {
  ByteString record = patternBytes<ByteString>(kCommentLength, seed);
  const auto value = static_cast<std::uint16_t>(kesmer);
  record[0] = static_cast<typename ByteString::value_type>(value & 0xFFu);
  record[1] = static_cast<typename ByteString::value_type>(value >> 8);
  return record;
}

// `users` with mark `kesmer` (1 to 10) of every whole record blanked, or all ten
// marks for kesmer 0: what a reset of that kesmer, or of all, leaves of them.
template <typename ByteString>
ByteString withMarksBlanked(ByteString users, int kesmer) {
  for (std::size_t start = 0; start + kUserLength <= users.size(); start += kUserLength) {
    for (int k = 1; k <= kKesmers; ++k) {
      if (kesmer == 0 || kesmer == k) {
        users[start + kMarksOffset + static_cast<std::size_t>(k - 1)] = kBlank;
      }
    }
  }
  return users;
}

// `totals` with kesmer `kesmer`'s tallies 1 to 250 and its kesmer counter zeroed:
// what a reset of it leaves. Tally 0 of its block is the door's and keeps its value.
template <typename ByteString>
ByteString withTotalsCleared(ByteString totals, int kesmer) {
  const auto k = static_cast<std::size_t>(kesmer - 1);
  for (std::size_t i = 2; i < 502; ++i) totals[502 * k + i] = 0;
  totals[5020 + 2 * k] = 0;
  totals[5020 + 2 * k + 1] = 0;
  return totals;
}

// Records one after the other, as one file.
Bytes joinRecords(const std::vector<Bytes>& records);

// The name on disk, in the current directory, of the file whose name matches
// `name` without regard to letter case, or "" when there is none: the program
// creates and renames files under names of its own case.
std::string diskName(const std::string& name);
// The bytes of that file; the test fails (and gets nothing) when there is none.
Bytes readFileAnyCase(const std::string& name);

// The door files a reset changes, taken together to compare before and after:
// users and totals (empty when missing), and the comments file and TEMP.CMT, which
// a reset may remove.
struct DoorSnapshot {
  Bytes users;
  Bytes totals;
  std::optional<Bytes> comments;
  std::optional<Bytes> temp;
  bool operator==(const DoorSnapshot&) const = default;
};

DoorSnapshot readDoorSnapshot(const std::filesystem::path& dir);
// Puts the files as `snapshot` has them, removing those it has not.
void writeDoorSnapshot(const std::filesystem::path& dir, const DoorSnapshot& snapshot);

}  // namespace kesmaint
