// errorText: the messages of every error key the program can report.
#pragma once

#include <cstdint>
#include <string_view>

namespace kesmaint {

// Keys of the pieces of text the report itself writes.
inline constexpr std::uint16_t kHitAnyKeyKey = 0x8007;
inline constexpr std::uint16_t kInKey = 0x8008;
inline constexpr std::uint16_t kModuleKey = 0x800B;
inline constexpr std::uint16_t kAtAddressKey = 0x800C;
inline constexpr std::uint16_t kBreakKey = 0x800D;
inline constexpr std::uint16_t kUnprintableErrorKey = 0x10FF;

// The text of `key`; a key the table does not hold gives "Unprintable error".
std::string_view errorText(std::uint16_t key);

}  // namespace kesmaint
