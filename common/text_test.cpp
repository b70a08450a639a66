#include "common/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "tests/support/test_support.h"

namespace kesmaint {
namespace {

constexpr int kNoError = 0;

// `text` with its control characters shown as \xNN, for a readable trace.
std::string visible(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[(c >> 4) & 0xF];
      shown += kHex[c & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

struct NumberCase {
  std::string text;
  double value;  // when error is kNoError
  int error;
};

void checkNumberCases(const std::vector<NumberCase>& cases) {
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("text \"" + visible(c.text) + "\"");
    double value = 0;
    if (c.error == kNoError) {
      EXPECT_NO_THROW(value = numberFromText(c.text));
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_TRUE(raisesError(c.error, [&] { value = numberFromText(c.text); }));
    }
  }
}

// Decimal notation: sign, point, exponent, white space inside, where the number ends.
TEST(NumberFromText, Decimal) {
  checkNumberCases({
      // Plain numbers and what may surround them.
      {"2", 2, kNoError},
      {" 2 ", 2, kNoError},
      {"\t\n 7", 7, kNoError},
      {"2abc", 2, kNoError},
      {"+2", 2, kNoError},
      {"-1", -1, kNoError},
      {"0", 0, kNoError},
      {"007", 7, kNoError},
      // Decimals parse as the nearest double, as the same literal in code does.
      {"0.9", 0.9, kNoError},
      {"2.5", 2.5, kNoError},
      {"5.4", 5.4, kNoError},
      {"32767.5", 32767.5, kNoError},
      {".5", 0.5, kNoError},
      {"-.25", -0.25, kNoError},
      {"7.", 7, kNoError},
      {"1.2.3", 1.2, kNoError},
      // Exponents: E or D in either case, optional sign; a bare E counts as 0.
      {"1E3", 1000, kNoError},
      {"1e-2", 0.01, kNoError},
      {"2D2", 200, kNoError},
      {"2d+2", 200, kNoError},
      {"1.5E1", 15, kNoError},
      {"1E", 1, kNoError},
      {"1E-", 1, kNoError},
      {"2DAYS", 2, kNoError},
      {"1E9", 1e9, kNoError},
      {"1e-400", 0, kNoError},
      {"0E999", 0, kNoError},
      // Blanks, TABs, LFs and CRs between the characters are skipped.
      {"1 2", 12, kNoError},
      {"- 1 . 5 E 1", -15, kNoError},
      {"1\r2\t3\n4", 1234, kNoError},
      // A CR is not leading white space: the number would have to start with it.
      {"\r5", 0, kNoError},
      // No digit where the number should be.
      {"", 0, kNoError},
      {"   ", 0, kNoError},
      {"abc", 0, kNoError},
      {"X", 0, kNoError},
      {"-", 0, kNoError},
      {".", 0, kNoError},
      {"+.", 0, kNoError},
      {"--5", 0, kNoError},
      {"E5", 0, kNoError},
      {"-0", 0, kNoError},
      // Beyond the largest double.
      {"1E308", 1e308, kNoError},
      {"1.7976931348623157E308", 1.7976931348623157e308, kNoError},
      {"1.8E308", 0, err::kOverflow},
      {"-1E309", 0, err::kOverflow},
      {"1E99999999999999999999", 0, err::kOverflow},
      {"0.00001E313", 1e308, kNoError},
      {"100000E-315", 1e-310, kNoError},
  });
}

// Negative zero must not escape: a caller printing it would show "-0".
TEST(NumberFromText, NegativeZeroIsPlainZero) {
  EXPECT_FALSE(std::signbit(numberFromText("-0")));
  EXPECT_FALSE(std::signbit(numberFromText("-0.0E5")));
}

// &H, &O and & forms: the 16-bit reading when the upper half is zero, 32-bit otherwise.
TEST(NumberFromText, HexadecimalAndOctal) {
  checkNumberCases({
      {"&H3", 3, kNoError},
      {"&hff", 255, kNoError},
      {"&H7FFF", 32767, kNoError},
      {"&H8000", -32768, kNoError},
      {"&HFFFF", -1, kNoError},
      {"&H10000", 65536, kNoError},
      {"&H7FFFFFFF", 2147483647, kNoError},
      {"&H80000000", -2147483648.0, kNoError},
      {"&HFFFFFFFF", -1, kNoError},
      {"&H000000000001", 1, kNoError},
      {"&H100000000", 0, err::kOverflow},
      {"&HG", 0, kNoError},
      {"&H", 0, kNoError},
      {"&O17", 15, kNoError},
      {"&o777", 511, kNoError},
      {"&17", 15, kNoError},
      {"&177777", -1, kNoError},
      {"&18", 1, kNoError},
      {"&8", 0, kNoError},
      {"&", 0, kNoError},
      // White space between the characters, as in decimal notation.
      {"& 17", 15, kNoError},
      {"  &H F F", 255, kNoError},
      {"& H10", 16, kNoError},
      // A sign does not combine with the & forms.
      {"-&H5", 0, kNoError},
  });
}

// Type marks: accepted when the number fits, else 13; the value is not changed.
TEST(NumberFromText, TypeMarks) {
  checkNumberCases({
      // % wants a whole number written without point or exponent, in 16 bits.
      {"2%", 2, kNoError},
      {"-32768%", -32768, kNoError},
      {"32767%", 32767, kNoError},
      {"32768%", 0, err::kTypeMismatch},
      {"1.5%", 0, err::kTypeMismatch},
      {"2.%", 0, err::kTypeMismatch},
      {"1E2%", 0, err::kTypeMismatch},
      {"1E%", 0, err::kTypeMismatch},
      {"&HFFFF%", -1, kNoError},
      {"&H10000%", 0, err::kTypeMismatch},
      // & wants a whole value in 32 bits.
      {"2147483647&", 2147483647, kNoError},
      {"-2147483648&", -2147483648.0, kNoError},
      {"2147483648&", 0, err::kTypeMismatch},
      {"1.5&", 0, err::kTypeMismatch},
      {"1.0&", 1, kNoError},
      {"1E3&", 1000, kNoError},
      {"12&H5", 12, kNoError},
      {"&H10000&", 65536, kNoError},
      // @ wants no exponent and at most four decimals.
      {"1.2345@", 1.2345, kNoError},
      {"1.23450@", 0, err::kTypeMismatch},
      {"1E2@", 0, err::kTypeMismatch},
      {"123456789@", 123456789, kNoError},
      // ! and # fit every number.
      {"1.5!", 1.5, kNoError},
      {"1E300#", 1e300, kNoError},
      {"1.5D2!", 150, kNoError},
      // The mark may be set off by white space; after another character it is text.
      {"1.5 %", 0, err::kTypeMismatch},
      {"1.5x%", 1.5, kNoError},
      // Without a number there is nothing for a mark to fit.
      {"%", 0, kNoError},
      {".%", 0, kNoError},
      {"-%", 0, kNoError},
      // Overflow is found before the mark is looked at.
      {"1E400%", 0, err::kOverflow},
  });
}

// `head`, `count` copies of `fill`, then `tail`.
std::string padded(std::string_view head, std::size_t count, char fill, std::string_view tail) {
  std::string text(head);
  text.append(count, fill);
  text.append(tail);
  return text;
}

// Only 128 characters after the leading white space are looked at.
TEST(NumberFromText, WindowOf128Characters) {
  const std::string lead(200, ' ');
  checkNumberCases({
      {padded(lead, 127, '0', "5"), 5, kNoError},
      {padded(lead, 128, '0', "5"), 0, kNoError},
      {padded("1", 127, '0', ""), 1e127, kNoError},
      {padded("1", 128, '0', ""), 1e127, kNoError},
      {padded("1.5", 124, ' ', "%"), 0, err::kTypeMismatch},
      {padded("1.5", 125, ' ', "%"), 1.5, kNoError},
      {padded("1", 126, ' ', "2"), 12, kNoError},
      {padded("1", 127, ' ', "2"), 1, kNoError},
  });
}

// Nearest whole number with halves to the even neighbour, and the 16-bit range.
TEST(RoundToInt16, HalvesToEvenAndRange) {
  struct Case {
    double value;
    int expected;  // ignored when overflow
    bool overflow;
  };
  const Case cases[] = {
      {0.5, 0, false},        {1.5, 2, false},        {2.5, 2, false},
      {3.5, 4, false},        {-0.5, 0, false},       {-1.5, -2, false},
      {-2.5, -2, false},      {0.6, 1, false},        {0.4999999, 0, false},
      {-0.6, -1, false},      {2.5000001, 3, false},  {32767, 32767, false},
      {32767.4, 32767, false}, {32767.5, 0, true},    {-32768.5, -32768, false},
      {-32768.6, 0, true},    {40000, 0, true},       {1e9, 0, true},
      {std::numeric_limits<double>::infinity(), 0, true},
      {std::numeric_limits<double>::quiet_NaN(), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::int16_t result = 0;
    if (c.overflow) {
      EXPECT_TRUE(raisesError(err::kOverflow, [&] { result = roundToInt16(c.value); }));
    } else {
      EXPECT_NO_THROW(result = roundToInt16(c.value));
      EXPECT_EQ(result, c.expected);
    }
  }
}

// What a menu choice or a count typed as text comes to.
TEST(WholeNumberFromText, TypedChoices) {
  struct Case {
    std::string text;
    int expected;
    int error;
  };
  const Case cases[] = {
      {"2", 2, kNoError},    {" 2 ", 2, kNoError},  {"2abc", 2, kNoError},
      {"+2", 2, kNoError},   {"1.5", 2, kNoError},  {"2.5", 2, kNoError},
      {"3.5", 4, kNoError},  {"0.6", 1, kNoError},  {"&H3", 3, kNoError},
      {"0", 0, kNoError},    {"-1", -1, kNoError},  {"4", 4, kNoError},
      {"abc", 0, kNoError},  {"", 0, kNoError},     {"X ", 0, kNoError},
      {"XX", 0, kNoError},   {"&HFFFF", -1, kNoError},
      {"32767.5", 0, err::kOverflow},
      {"40000", 0, err::kOverflow},
      {"1E9", 0, err::kOverflow},
      {"1.5%", 0, err::kTypeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + visible(c.text) + "\"");
    std::int16_t result = 0;
    if (c.error == kNoError) {
      EXPECT_NO_THROW(result = wholeNumberFromText(c.text));
      EXPECT_EQ(result, c.expected);
    } else {
      EXPECT_TRUE(raisesError(c.error, [&] { result = wholeNumberFromText(c.text); }));
    }
  }
}

// A blank or a minus sign, then the digits; 64 bits shown whole.
TEST(NumberText, SignPlaceAndDigits) {
  EXPECT_EQ(numberText(5), " 5");
  EXPECT_EQ(numberText(-3), "-3");
  EXPECT_EQ(numberText(0), " 0");
  EXPECT_EQ(numberText(32767), " 32767");
  EXPECT_EQ(numberText(-32768), "-32768");
  EXPECT_EQ(numberText(40000), " 40000");
  EXPECT_EQ(numberText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

// Only code 32 is trimmed, and only a to z change case.
TEST(TextHelpers, TrimAndUpperCase) {
  EXPECT_EQ(trimLeadingBlanks("   ab c "), "ab c ");
  EXPECT_EQ(trimLeadingBlanks("\t ab"), "\t ab");
  EXPECT_EQ(trimLeadingBlanks("    "), "");
  EXPECT_EQ(trimLeadingBlanks(""), "");
  EXPECT_EQ(upperCase("kesmer.usr x1"), "KESMER.USR X1");
  EXPECT_EQ(upperCase("AbZz{`@[\x81\xE4"), "ABZZ{`@[\x81\xE4");
}

// Counted texts, and error 5 for a negative count or a text past the limit.
TEST(TextHelpers, BlanksAndRepeatChar) {
  EXPECT_EQ(blanks(0), "");
  EXPECT_EQ(blanks(3), "   ");
  EXPECT_EQ(repeatChar(4, '\xC4'), "\xC4\xC4\xC4\xC4");
  EXPECT_EQ(repeatChar(32767, '-').size(), 32767u);
  EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [] { blanks(-1); }));
  EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [] { repeatChar(-1, 'x'); }));
  EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [] { repeatChar(32768, 'x'); }));
}

// Joining stops at 32,767 bytes; the text is left as it was when the join is refused.
TEST(TextHelpers, AppendTextLimit) {
  Text text(32760, 'a');
  appendText(text, "1234567");
  EXPECT_EQ(text.size(), 32767u);
  EXPECT_NO_THROW(appendText(text, ""));
  EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [&] { appendText(text, "x"); }));
  EXPECT_EQ(text.size(), 32767u);
  EXPECT_NO_THROW(checkTextLength(32767));
  EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [] { checkTextLength(32768); }));
}

}  // namespace
}  // namespace kesmaint
