// The texts the fatal error report, the break and the closing prompt write to
// standard output, as plain bytes: building them apart from writing them lets the
// exact output be checked without a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kesmaint {

// Keys from this one up (memory manager, start-up) have no place in the program to
// name: their report is the text alone, and no closing prompt follows it.
inline constexpr std::uint16_t kFirstKeyWithoutAddress = 0x9800;

// The name of the program's code module, as the report line gives it.
inline constexpr std::string_view kModuleName = "KESMAINT";

// CR LF, the key's text, then for keys below 9800h " in module KESMAINT at address "
// and the address as SSSS:OOOO (upper-case hexadecimal), then CR LF.
std::string reportLine(std::uint16_t key, std::uint32_t address);

// CR LF and "Hit any key to return to system".
std::string closingPromptText();

// "*Break*", written right after whatever is on the line.
std::string breakText();

}  // namespace kesmaint
