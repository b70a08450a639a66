/*
 * Encodes the door's 16-bit integers byte by byte and turns kesmer and counter numbers into byte
 * offsets. Any number outside its range raises error 5 (kIllegalFunctionCall) before a byte is
 * read or written. The offset helpers feed the record structs' accessors, and the flag-clearing
 * functions write blanks at those offsets.
 */
#include "files/door_records.h"

#include <algorithm>

#include "common/fatal_error.h"

namespace kesmaint {

std::int16_t readInt16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) raiseError(err::kIllegalFunctionCall);
  // Low byte first: bytes 34h then 12h give 1234h.
  auto raw = static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  return static_cast<std::int16_t>(raw);  // two's complement, as the door wrote it
}

void writeInt16(std::span<std::uint8_t> bytes, std::size_t offset, std::int16_t value) {
  if (offset + 2 > bytes.size()) raiseError(err::kIllegalFunctionCall);
  auto raw = static_cast<std::uint16_t>(value);
  bytes[offset] = static_cast<std::uint8_t>(raw & 0xFFu);
  bytes[offset + 1] = static_cast<std::uint8_t>(raw >> 8);
}

namespace {

void checkKesmer(int n) {
  if (n < 1 || n > kKesmerSlots) raiseError(err::kIllegalFunctionCall);
}

}  // namespace

std::size_t UserRecord::takenFlagOffset(int k) {
  checkKesmer(k);
  return kTakenFlagsOffset + static_cast<std::size_t>(k - 1);
}

std::size_t TotalsRecord::tallyOffset(int n, int i) {
  checkKesmer(n);
  if (i < 0 || i > kLastTally) raiseError(err::kIllegalFunctionCall);
  // Each kesmer owns a 502-byte block, so counter 250 of kesmer 2 lands at 502 + 500 = 1002.
  return kBlockLength * static_cast<std::size_t>(n - 1) + 2 * static_cast<std::size_t>(i);
}

std::size_t TotalsRecord::kesmerCounterOffset(int n) {
  checkKesmer(n);
  return kKesmerCounterOffset + 2 * static_cast<std::size_t>(n - 1);
}

void clearTakenFlag(UserRecord& record, int n) {
  // The offset is checked before anything is written.
  record.bytes[UserRecord::takenFlagOffset(n)] = UserRecord::kClearedMark;
}

void clearAllTakenFlags(UserRecord& record) {
  auto first = record.bytes.begin() + static_cast<std::ptrdiff_t>(UserRecord::kTakenFlagsOffset);
  std::fill_n(first, UserRecord::kTakenFlagsLength, UserRecord::kClearedMark);
}

std::string kesmerList(const std::vector<int>& kesmers) {
  std::string list;
  // The separator goes in only once the list holds a number, so {1, 3} gives "1, 3", and an empty
  // input ends as "none".
  for (int n : kesmers) list += (list.empty() ? "" : ", ") + std::to_string(n);
  return list.empty() ? "none" : list;
}

}  // namespace kesmaint
