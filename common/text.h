// Texts and the number conversions every typed answer and file count goes through.
//
// A text is 0 to 32,767 bytes of the PC code page; letter case counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kesmaint {

using Text = std::string;

inline constexpr std::size_t kMaxTextLength = 32767;

// Raises error 5 when a text of `length` bytes would exceed the text limit.
void checkTextLength(std::size_t length);

// Appends `tail` to `text`, raising error 5 past the text limit.
void appendText(Text& text, std::string_view tail);

// The numeric value of the start of `text` (see text.cpp for the whole rule).
// Raises 6 beyond the largest double, 13 for a type mark that does not fit.
double numberFromText(std::string_view text);

// Nearest whole number, halves to even; outside -32768..32767 raises 6.
std::int16_t roundToInt16(double value);

// roundToInt16(numberFromText(text)): the rule for every typed number and rounded count.
std::int16_t wholeNumberFromText(std::string_view text);

// A blank (or '-') then the decimal digits: 5 gives " 5", -3 gives "-3".
// Takes 64 bits so that record numbers past 32,767 show whole.
Text numberText(std::int64_t n);
// The longest numberText: a sign and the 19 digits of the most negative number.
inline constexpr std::size_t kMaxNumberText = 20;
// Writes numberText(n) at `out`, which has room for kMaxNumberText characters, and
// returns the end of what it wrote. Allocates nothing: a reset shows two numbers
// for every record.
char* writeNumberText(std::int64_t n, char* out);

Text trimLeadingBlanks(std::string_view text);
// a to z made capitals; every other byte, the code page's letters too, unchanged.
char upperCase(char c);
Text upperCase(std::string_view text);
// n blanks; negative n raises error 5.
Text blanks(int n);
// n copies of c; negative n raises error 5.
Text repeatChar(int n, char c);

}  // namespace kesmaint
