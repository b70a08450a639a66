/*
 * Builds the exact bytes of the fatal report line, the closing prompt and the break text from
 * errorText lookups, and leaves writing them to the caller.
 */
#include "shell/report_text.h"

#include "common/error_text.h"

namespace kesmaint {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Four upper-case hexadecimal digits with leading zeros.
std::string hex4(std::uint32_t value) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::string digits(4, '0');
  // Fills the string from the right: each step takes the low nibble, then shifts it off. For
  // 0x1B2C this gives "1B2C", and any bits above the low sixteen are dropped.
  for (int i = 3; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = kHexDigits[value & 0xFu];
    value >>= 4;
  }
  return digits;
}

}  // namespace

std::string reportLine(std::uint16_t key, std::uint32_t address) {
  std::string line(kLineEnd);
  line += errorText(key);
  // Only keys below kFirstKeyWithoutAddress add the module name and address.
  if (key < kFirstKeyWithoutAddress) {
    line += errorText(kInKey);
    line += errorText(kModuleKey);
    line += kModuleName;
    line += errorText(kAtAddressKey);
    // The address splits into its upper and lower sixteen bits, so 0x00A31B2C gives "00A3:1B2C".
    line += hex4(address >> 16);
    line += ':';
    line += hex4(address & 0xFFFFu);
  }
  line += kLineEnd;
  return line;
}

std::string closingPromptText() {
  std::string text(kLineEnd);
  text += errorText(kHitAnyKeyKey);
  return text;
}

std::string breakText() { return std::string(errorText(kBreakKey)); }

}  // namespace kesmaint
