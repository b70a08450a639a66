// Keys as the rest of the program sees them: a character (1 to 255), or an extended
// key (code 0 and a PC scan code).
#pragma once

#include <cstdint>

namespace kesmaint {

struct Key {
  std::uint8_t code = 0;  // 0 for an extended key
  std::uint8_t scan = 0;  // scan code of an extended key
  friend bool operator==(const Key&, const Key&) = default;
};

// PC scan codes of the extended keys the program tells apart.
namespace scan {
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlPageDown = 118;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kCtrlPageUp = 132;
inline constexpr std::uint8_t kCtrlBreak = 0;
// Ctrl+@ (NUL, Ctrl+Space): code 0 with scan 3, never scan 0, which is Ctrl+Break.
inline constexpr std::uint8_t kCtrlAt = 3;
}  // namespace scan

}  // namespace kesmaint
