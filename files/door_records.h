// The door's three record layouts, as far as this program touches them.
//
// Each record is kept as the exact bytes of the file: a fixed-size byte array,
// read whole and written back whole. Integers are 16-bit little-endian two's
// complement and are encoded explicitly, never through a host struct layout, and
// every byte not named below belongs to the door and passes through unchanged.
//
// UserRecord, 257 bytes, one per user in "KESMER.USR":
//
//   offset  size  field
//        0    47  (door's)
//       47    10  takenFlags: one mark character per kesmer; kesmer k (1..10)
//                 owns offset 46 + k. A blank (20h) is the cleared state.
//       57   200  (door's)
//
// TotalsRecord, 5140 bytes, record 1 of "KEsmer.ToT" (further records unused):
//
//   offset  size  field
//        0  5020  tallies: ten blocks of 251 int16 counters, one block per
//                 kesmer; counter i (0..250) of kesmer n (1..10) is at
//                 502 * (n - 1) + 2 * i
//     5020    20  kesmerCounter: ten int16, kesmer n's at 5020 + 2 * (n - 1)
//     5040   100  (door's)
//
// CommentRecord, 804 bytes, one per comment in "KESMER.CMT" (and "TEMP.CMT"):
//
//   offset  size  field
//        0     2  kesmerNumber: int16, the kesmer the comment belongs to
//        2   802  (door's) the comment itself
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kesmaint {

// The door's records have room for kesmers 1 to 10 and no more.
inline constexpr int kKesmerSlots = 10;

inline constexpr int kUserRecordLength = 257;
inline constexpr int kTotalsRecordLength = 5140;
inline constexpr int kCommentRecordLength = 804;

// The door's integers: 16-bit little-endian two's complement at `offset`.
std::int16_t readInt16(std::span<const std::uint8_t> bytes, std::size_t offset);
void writeInt16(std::span<std::uint8_t> bytes, std::size_t offset, std::int16_t value);

struct UserRecord {
  static constexpr std::size_t kTakenFlagsOffset = 47;
  static constexpr std::size_t kTakenFlagsLength = 10;
  static constexpr std::uint8_t kClearedMark = 0x20;

  std::array<std::uint8_t, kUserRecordLength> bytes{};

  // Offset of kesmer k's mark; error 5 for k outside 1..10.
  static std::size_t takenFlagOffset(int k);
  std::uint8_t takenFlag(int k) const { return bytes[takenFlagOffset(k)]; }
};

struct TotalsRecord {
  static constexpr std::size_t kBlockLength = 502;  // 251 counters
  static constexpr int kLastTally = 250;
  static constexpr std::size_t kKesmerCounterOffset = 5020;

  std::array<std::uint8_t, kTotalsRecordLength> bytes{};

  // Offsets of counter i (0..250) of kesmer n's block and of kesmer n's
  // kesmerCounter; error 5 for a kesmer or counter outside its range.
  static std::size_t tallyOffset(int n, int i);
  static std::size_t kesmerCounterOffset(int n);

  std::int16_t tally(int n, int i) const { return readInt16(bytes, tallyOffset(n, i)); }
  void setTally(int n, int i, std::int16_t value) { writeInt16(bytes, tallyOffset(n, i), value); }
  std::int16_t kesmerCounter(int n) const { return readInt16(bytes, kesmerCounterOffset(n)); }
  void setKesmerCounter(int n, std::int16_t value) {
    writeInt16(bytes, kesmerCounterOffset(n), value);
  }
};

struct CommentRecord {
  static constexpr std::size_t kKesmerNumberOffset = 0;

  std::array<std::uint8_t, kCommentRecordLength> bytes{};

  std::int16_t kesmerNumber() const { return readInt16(bytes, kKesmerNumberOffset); }
  void setKesmerNumber(std::int16_t n) { writeInt16(bytes, kKesmerNumberOffset, n); }
};

// Blanks kesmer n's mark and nothing else. n outside 1..10 raises error 5 with
// the record untouched.
void clearTakenFlag(UserRecord& record, int n);
// Blanks all ten marks and nothing else.
void clearAllTakenFlags(UserRecord& record);

// The kesmers a reset or an undo names in its report: "1, 3, 10", or "none".
std::string kesmerList(const std::vector<int>& kesmers);

}  // namespace kesmaint
