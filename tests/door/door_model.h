// What the door simulator writes into the door's files, shared by the simulator and
// the load test that checks its work.
//
// Every byte the door owns is either a fixed pattern or a counter that one kind of
// door update increments, so after any number of updates the test can say what each
// byte must hold:
//
//   KESMER.USR, 257-byte records
//     0..46, 57..59, 60+4*nodes..256   doorPattern(record, offset), never changed
//     47..56  marks: blank, or markChar(record, kesmer) once the door has set it
//     60+4*k  uint32 LE: updates of this record by node k
//   KEsmer.ToT, one 5140-byte record
//     502*(n-1)          counter 0 of kesmer n's block: uint16 LE, bumped by every
//                        node's totals update of kesmer n (the door's own counter)
//     502*(n-1)+2*i      tally i (1..250) of kesmer n, bumped by a totals update
//     5020+2*(n-1)       kesmerCounter n, bumped by a totals update of kesmer n
//     5040+4*k           uint32 LE: totals updates by node k
//     5040+4*nodes..5139 doorPattern(0, offset), never changed
//   KESMER.CMT, 804-byte records appended by the door, each from (node, seq):
//     0..1 kesmer number, 2 'C', 3 node, 4..7 seq LE, 8..803 commentPattern
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "tests/support/door_layout.h"

namespace kesmaint::door {

// How many nodes the simulator plays at most, and how many user records it makes.
inline constexpr int kMaxNodes = 8;
inline constexpr int kMaxUsers = 64;

inline constexpr std::size_t userCounterOffset(int node) {
  return 60 + 4 * static_cast<std::size_t>(node);
}
inline constexpr std::size_t markOffset(int kesmer) {
  return kMarksOffset + static_cast<std::size_t>(kesmer - 1);
}
inline constexpr std::size_t tallyOffset(int kesmer, int counter) {
  return 502 * static_cast<std::size_t>(kesmer - 1) + 2 * static_cast<std::size_t>(counter);
}
inline constexpr std::size_t kesmerCounterOffset(int kesmer) {
  return 5020 + 2 * static_cast<std::size_t>(kesmer - 1);
}
inline constexpr std::size_t totalsNodeOffset(int node) {
  return 5040 + 4 * static_cast<std::size_t>(node);
}

// A fixed byte for each place the door owns and never changes.
inline std::uint8_t doorPattern(int record, std::size_t offset) {
  return static_cast<std::uint8_t>((static_cast<std::size_t>(record) * 131 + offset * 29 + 7) %
                                   251);
}

// The mark the door sets for `kesmer` in `record` (never a blank).
inline std::uint8_t markChar(int record, int kesmer) {
  return static_cast<std::uint8_t>('A' + (record * 7 + kesmer) % 26);
}

// Kesmer numbers of appended comments: mostly 1 to 10, now and then 0 or 11, which no
// reset may take for one of its own.
inline int commentKesmer(int node, std::uint32_t seq) {
  const std::uint32_t h = (seq * 2654435761u) ^ (static_cast<std::uint32_t>(node) * 40503u);
  return static_cast<int>((h >> 7) % 12);
}

inline std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
inline void put16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(get16(bytes, offset)) |
         (static_cast<std::uint32_t>(get16(bytes, offset + 2)) << 16);
}
inline void put32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  put16(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

using Comment = std::array<std::uint8_t, kCommentLength>;

// The comment that node `node` appends as its `seq`th.
inline Comment appendedComment(int node, std::uint32_t seq) {
  Comment c{};
  put16(c, 0, static_cast<std::uint16_t>(commentKesmer(node, seq)));
  c[2] = 'C';
  c[3] = static_cast<std::uint8_t>(node);
  put32(c, 4, seq);
  for (std::size_t i = 8; i < kCommentLength; ++i) {
    c[i] = static_cast<std::uint8_t>((seq * 17 + static_cast<std::uint32_t>(node) * 101 + i) % 253);
  }
  return c;
}

struct CommentId {
  int node = 0;
  std::uint32_t seq = 0;
  friend auto operator<=>(const CommentId&, const CommentId&) = default;
};

// The (node, seq) a record was appended as, when it is exactly such a record.
inline std::optional<CommentId> decodeComment(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kCommentLength || bytes[2] != 'C' || bytes[3] >= kMaxNodes) {
    return std::nullopt;
  }
  const CommentId id{bytes[3], get32(bytes, 4)};
  const Comment expected = appendedComment(id.node, id.seq);
  for (std::size_t i = 0; i < kCommentLength; ++i) {
    if (bytes[i] != expected[i]) return std::nullopt;
  }
  return id;
}

// A user record as the door writes it when a caller first logs on: every mark set.
inline std::array<std::uint8_t, kUserLength> newUserRecord(int record, int nodes) {
  std::array<std::uint8_t, kUserLength> bytes{};
  for (std::size_t i = 0; i < kUserLength; ++i) bytes[i] = doorPattern(record, i);
  for (int k = 1; k <= kKesmers; ++k) bytes[markOffset(k)] = markChar(record, k);
  for (int node = 0; node < nodes; ++node) put32(bytes, userCounterOffset(node), 0);
  return bytes;
}

}  // namespace kesmaint::door
