// numberFromText and wholeNumberFromText over arbitrary bytes: each either gives a
// finite value or raises one of the two errors a typed number may raise, Overflow and
// Type mismatch; leading blanks never change the value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/fatal_error.h"
#include "common/text.h"

namespace {

bool isNumberError(const kesmaint::FatalError& error) {
  return error.key() == kesmaint::numberedErrorKey(kesmaint::err::kOverflow) ||
         error.key() == kesmaint::numberedErrorKey(kesmaint::err::kTypeMismatch);
}

// The value, or the key of the error raised instead.
struct Outcome {
  double value = 0;
  std::uint16_t key = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcomeOf(std::string_view text) {
  try {
    const double value = kesmaint::numberFromText(text);
    if (!std::isfinite(value)) std::abort();
    return {value, 0};
  } catch (const kesmaint::FatalError& error) {
    if (!isNumberError(error)) std::abort();
    return {0, error.key()};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!(outcomeOf(text) == outcomeOf(" \t" + std::string(text)))) std::abort();
  try {
    kesmaint::wholeNumberFromText(text);
  } catch (const kesmaint::FatalError& error) {
    if (!isNumberError(error)) std::abort();
  }
  return 0;
}
