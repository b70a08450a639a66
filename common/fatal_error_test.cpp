#include "common/fatal_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <source_location>
#include <string_view>

#include "common/error_text.h"

namespace kesmaint {
namespace {

// The same step seen from two build directories, and from another line; defined at
// the end of the file because they move the compiler's idea of file and line.
std::source_location stepBuiltInFirstDirectory();
std::source_location stepBuiltInSecondDirectory();
std::source_location nextLineOfTheSameStep();

// Table lookups, and the fallback for a key the table does not hold.
TEST(ErrorText, Lookups) {
  struct Case {
    std::uint16_t key;
    std::string_view text;
  };
  const Case cases[] = {
      {numberedErrorKey(err::kIllegalFunctionCall), "Illegal function call"},
      {numberedErrorKey(err::kOverflow), "Overflow"},
      {numberedErrorKey(err::kTypeMismatch), "Type mismatch"},
      {numberedErrorKey(err::kFileNotFound), "File not found"},
      {numberedErrorKey(err::kPermissionDenied), "Permission denied"},
      {numberedErrorKey(err::kPathNotFound), "Path not found"},
      {numberedErrorKey(err::kStaleFileHandle), "Stale file handle"},
      {numberedErrorKey(err::kInternalError), "Internal error"},
      {kHitAnyKeyKey, "Hit any key to return to system"},
      {kInKey, " in "},
      {kModuleKey, "module "},
      {kAtAddressKey, " at address "},
      {kBreakKey, "*Break*"},
      {0x9007, "Out of stack space"},
      {0x9A04, "R6004\r\n- DOS 2.10 or later required"},
      // Keys the table does not hold.
      {numberedErrorKey(1), "Unprintable error"},
      {0x0000, "Unprintable error"},
      {0xFFFF, "Unprintable error"},
      {kUnprintableErrorKey, "Unprintable error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(errorText(c.key), c.text);
  }
}

// A raise carries the numbered key and the address of the raising line.
TEST(FatalError, RaiseCarriesKeyAndAddress) {
  std::source_location where = std::source_location::current();
  try {
    raiseError(err::kDiskFull, where);
    FAIL() << "raiseError returned";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.key(), 0x103D);
    EXPECT_EQ(error.address(), codeAddress(where));
    EXPECT_STREQ(error.what(), "Disk full");
  }
}

// The address names the step: stable for one place, apart for two lines, and blind to
// the directory the source was built in.
TEST(CodeAddress, StableAndIndependentOfDirectory) {
  std::source_location here = std::source_location::current();
  EXPECT_EQ(codeAddress(here), codeAddress(here));
  EXPECT_EQ(codeAddress(stepBuiltInFirstDirectory()), codeAddress(stepBuiltInFirstDirectory()));

  ASSERT_STRNE(stepBuiltInFirstDirectory().file_name(),
               stepBuiltInSecondDirectory().file_name());
  EXPECT_EQ(codeAddress(stepBuiltInFirstDirectory()),
            codeAddress(stepBuiltInSecondDirectory()));

  EXPECT_NE(codeAddress(stepBuiltInFirstDirectory()), codeAddress(nextLineOfTheSameStep()));
  std::source_location nextLine = std::source_location::current();
  EXPECT_NE(codeAddress(here), codeAddress(nextLine));
}

}  // namespace
}  // namespace kesmaint

// Everything below this point reports a made-up file and line: keep it last.
namespace kesmaint {
namespace {

std::source_location stepBuiltInFirstDirectory() {
#line 500 "/home/build/one/common/fatal_error_test.cpp"
  return std::source_location::current();
}

std::source_location stepBuiltInSecondDirectory() {
#line 500 "/tmp/elsewhere/two/common/fatal_error_test.cpp"
  return std::source_location::current();
}

std::source_location nextLineOfTheSameStep() {
#line 501 "/home/build/one/common/fatal_error_test.cpp"
  return std::source_location::current();
}

}  // namespace
}  // namespace kesmaint
