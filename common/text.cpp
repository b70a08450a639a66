// Texts and the number conversions every typed answer and file count goes through.
//
// numberFromText reads the number at the start of a text:
//
//   - Blanks, TABs and LFs at the start are skipped. From the first other character on,
//     at most 128 characters are looked at.
//   - "&H" (or "&h") starts a hexadecimal number, "&O" (or "&o") an octal one, and "&"
//     before any other character an octal number at that character ("&17" is 15). The
//     digits make a 32-bit value that reads as a 16-bit two's complement number when its
//     upper half is zero (&HFFFF is -1) and as a 32-bit one otherwise (&HFFFFFFFF is -1,
//     &H10000 is 65536). Digits past 32 bits raise 6: a value the operator did not type
//     is worse than an error. "&H" with no digit is 0.
//   - Otherwise: an optional sign, decimal digits with at most one point, and an
//     optional exponent (E or D in either case, an optional sign, digits). "1E" and "1E-"
//     count as an exponent of 0.
//   - Blanks, TABs, LFs and CRs between the characters of a number are skipped, in both
//     forms ("1 2" is 12, "& 17" is 15). The first character itself must be part of the
//     number: a CR at the start gives 0.
//   - The number ends at the first character that cannot continue it. No digit where
//     the number should be ("", "abc", "-", ".", "E5") gives 0, and nothing after it is
//     looked at, type marks included.
//   - A magnitude beyond the largest double raises 6; a magnitude too small for a double
//     is 0.
//   - A type mark after the number (white space between them skipped like any other) is
//     checked against it and raises 13 when the number does not fit: % wants a whole
//     number written without point or exponent within -32768..32767; & a whole value
//     within 32 bits; @ no exponent and at most four digits after the point. ! and #
//     fit every number. The mark does not change the value.
//   - Any other character after the number is ignored.
#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

// How many characters after the leading white space numberFromText looks at.
constexpr std::size_t kNumberWindow = 128;

constexpr char kBlank = ' ';
constexpr char kTab = '\t';
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';

constexpr char kRadixPrefix = '&';
constexpr char kDecimalPoint = '.';

// Type marks that may follow a number.
constexpr char kSingleMark = '!';
constexpr char kDoubleMark = '#';
constexpr char kIntegerMark = '%';
constexpr char kLongMark = '&';
constexpr char kCurrencyMark = '@';

// Digits a currency value keeps after the point.
constexpr int kCurrencyDecimals = 4;

// An exponent is held at most this large: any mantissa of the window's length times
// 10 to this power is far beyond (or below) what a double holds, so the outcome is
// the same as with the exponent typed, and the text handed to from_chars stays short.
constexpr long kExponentCap = 100000;

bool isLeadingWhite(char c) { return c == kBlank || c == kTab || c == kLineFeed; }

// Inside a number a CR is skipped too: a line read with its CR still holds the number.
bool isInnerWhite(char c) { return isLeadingWhite(c) || c == kCarriageReturn; }

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of `c` as a digit of `radix` (8 or 16), if it is one.
std::optional<unsigned> radixDigit(char c, unsigned radix) {
  unsigned digit = 0;
  if (c >= '0' && c <= '9') {
    digit = static_cast<unsigned>(c - '0');
  } else if (c >= 'A' && c <= 'F') {
    digit = static_cast<unsigned>(c - 'A') + 10;
  } else if (c >= 'a' && c <= 'f') {
    digit = static_cast<unsigned>(c - 'a') + 10;
  } else {
    return std::nullopt;
  }
  if (digit >= radix) return std::nullopt;
  return digit;
}

// Walks the window one character of the number at a time; the white space allowed
// between the characters of a number is stepped over after each character taken.
class Scanner {
 public:
  explicit Scanner(std::string_view window) : window_(window) {}

  bool atEnd() const { return pos_ >= window_.size(); }
  // The current character; only valid when not atEnd().
  char peek() const { return window_[pos_]; }
  bool peekIs(char c) const { return !atEnd() && peek() == c; }
  bool peekIsAnyOf(std::string_view set) const {
    return !atEnd() && set.find(peek()) != std::string_view::npos;
  }

  void advance() {
    ++pos_;
    while (!atEnd() && isInnerWhite(peek())) ++pos_;
  }

 private:
  std::string_view window_;
  std::size_t pos_ = 0;
};

// What a type mark is checked against.
struct ScannedNumber {
  double value = 0;
  bool hasPoint = false;
  bool hasExponent = false;
  int decimals = 0;
};

// The number after "&", "&H" or "&O"; the scanner stands on the "&".
ScannedNumber readRadixNumber(Scanner& scanner) {
  scanner.advance();
  unsigned radix = 8;
  if (scanner.peekIsAnyOf("Hh")) {
    radix = 16;
    scanner.advance();
  } else if (scanner.peekIsAnyOf("Oo")) {
    scanner.advance();
  }
  constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
  std::uint64_t value = 0;
  while (!scanner.atEnd()) {
    std::optional<unsigned> digit = radixDigit(scanner.peek(), radix);
    if (!digit) break;
    value = value * radix + *digit;
    if (value > kMax32) raiseError(err::kOverflow);
    scanner.advance();
  }
  ScannedNumber number;
  if (value <= 0xFFFFu) {
    number.value = static_cast<std::int16_t>(value);
  } else {
    number.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  return number;
}

// The decimal exponent of the leading non-zero digit of `mantissa` (digits with at
// most one point) times 10 to `exponent`: above 0 a value out of range is too large,
// otherwise too small.
long leadingDigitExponent(std::string_view mantissa, long exponent) {
  std::size_t point = mantissa.find(kDecimalPoint);
  if (point == std::string_view::npos) point = mantissa.size();
  std::size_t lead = mantissa.find_first_of("123456789");
  long place = lead < point ? static_cast<long>(point - lead) - 1
                            : -static_cast<long>(lead - point);
  return place + exponent;
}

// The value of unsigned `mantissa` times 10 to `exponent`, correctly rounded.
double decimalValue(const std::string& mantissa, long exponent) {
  if (mantissa.find_first_of("123456789") == std::string::npos) return 0;
  std::string digits = mantissa + "e" + std::to_string(exponent);
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (leadingDigitExponent(mantissa, exponent) > 0) raiseError(err::kOverflow);
    return 0;
  }
  return value;
}

// The number in decimal notation, or nothing when no digit is where it should be.
std::optional<ScannedNumber> readDecimalNumber(Scanner& scanner) {
  ScannedNumber number;
  bool negative = false;
  if (scanner.peekIsAnyOf("+-")) {
    negative = scanner.peek() == '-';
    scanner.advance();
  }
  std::string mantissa;
  bool anyDigit = false;
  while (!scanner.atEnd()) {
    char c = scanner.peek();
    if (isDecimalDigit(c)) {
      anyDigit = true;
      if (number.hasPoint) ++number.decimals;
    } else if (c == kDecimalPoint && !number.hasPoint) {
      number.hasPoint = true;
    } else {
      break;
    }
    mantissa += c;
    scanner.advance();
  }
  if (!anyDigit) return std::nullopt;

  long exponent = 0;
  if (scanner.peekIsAnyOf("EeDd")) {
    number.hasExponent = true;
    scanner.advance();
    bool negativeExponent = false;
    if (scanner.peekIsAnyOf("+-")) {
      negativeExponent = scanner.peek() == '-';
      scanner.advance();
    }
    while (!scanner.atEnd() && isDecimalDigit(scanner.peek())) {
      exponent = std::min(exponent * 10 + (scanner.peek() - '0'), kExponentCap);
      scanner.advance();
    }
    if (negativeExponent) exponent = -exponent;
  }
  number.value = decimalValue(mantissa, exponent);
  if (negative) number.value = -number.value;
  return number;
}

bool isWholeWithin(double value, double low, double high) {
  return value == std::trunc(value) && value >= low && value <= high;
}

// Raises 13 when the type mark the scanner stands on does not fit `number`.
void checkTypeMark(const Scanner& scanner, const ScannedNumber& number) {
  if (scanner.atEnd()) return;
  bool fits = true;
  switch (scanner.peek()) {
    case kIntegerMark:
      fits = !number.hasPoint && !number.hasExponent &&
             isWholeWithin(number.value, std::numeric_limits<std::int16_t>::min(),
                           std::numeric_limits<std::int16_t>::max());
      break;
    case kLongMark:
      fits = isWholeWithin(number.value, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max());
      break;
    case kCurrencyMark:
      fits = !number.hasExponent && number.decimals <= kCurrencyDecimals;
      break;
    case kSingleMark:
    case kDoubleMark:
    default:
      break;
  }
  if (!fits) raiseError(err::kTypeMismatch);
}

}  // namespace

void checkTextLength(std::size_t length) {
  if (length > kMaxTextLength) raiseError(err::kIllegalFunctionCall);
}

void appendText(Text& text, std::string_view tail) {
  checkTextLength(text.size() + tail.size());
  text.append(tail);
}

double numberFromText(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isLeadingWhite(text[start])) ++start;
  Scanner scanner(text.substr(start, kNumberWindow));

  ScannedNumber number;
  if (scanner.peekIs(kRadixPrefix)) {
    number = readRadixNumber(scanner);
  } else if (std::optional<ScannedNumber> decimal = readDecimalNumber(scanner)) {
    number = *decimal;
  } else {
    return 0;
  }
  checkTypeMark(scanner, number);
  // "-0" is plain 0: nothing downstream should ever see a negative zero.
  return number.value == 0 ? 0 : number.value;
}

std::int16_t roundToInt16(double value) {
  double whole = std::floor(value);
  double fraction = value - whole;  // exact for every finite double
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2) != 0)) whole += 1;
  // Written so that NaN fails the test too.
  if (!(whole >= std::numeric_limits<std::int16_t>::min() &&
        whole <= std::numeric_limits<std::int16_t>::max())) {
    raiseError(err::kOverflow);
  }
  return static_cast<std::int16_t>(whole);
}

std::int16_t wholeNumberFromText(std::string_view text) {
  return roundToInt16(numberFromText(text));
}

char* writeNumberText(std::int64_t n, char* out) {
  char* const end = out + kMaxNumberText;
  if (n >= 0) *out++ = ' ';
  return std::to_chars(out, end, n).ptr;
}

Text numberText(std::int64_t n) {
  char buffer[kMaxNumberText];
  return Text(buffer, writeNumberText(n, buffer));
}

Text trimLeadingBlanks(std::string_view text) {
  std::size_t start = text.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return Text();
  return Text(text.substr(start));
}

char upperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

Text upperCase(std::string_view text) {
  Text upper(text);
  for (char& c : upper) c = upperCase(c);
  return upper;
}

Text blanks(int n) { return repeatChar(n, kBlank); }

Text repeatChar(int n, char c) {
  if (n < 0) raiseError(err::kIllegalFunctionCall);
  checkTextLength(static_cast<std::size_t>(n));
  return Text(static_cast<std::size_t>(n), c);
}

}  // namespace kesmaint
