#include "shell/report_text.h"

#include <gtest/gtest.h>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

// The report line byte for byte: frame, text, module, and the address's two halves.
TEST(ReportLine, ExactBytes) {
  struct Case {
    std::uint16_t key;
    std::uint32_t address;
    std::string expected;
  };
  const Case cases[] = {
      {numberedErrorKey(err::kFileNotFound), 0x00A3'1B2Cu,
       "\r\nFile not found in module KESMAINT at address 00A3:1B2C\r\n"},
      {numberedErrorKey(err::kPermissionDenied), 0xABCD'00EFu,
       "\r\nPermission denied in module KESMAINT at address ABCD:00EF\r\n"},
      {numberedErrorKey(err::kOverflow), 0u,
       "\r\nOverflow in module KESMAINT at address 0000:0000\r\n"},
      {numberedErrorKey(err::kOverflow), 0xFFFF'FFFFu,
       "\r\nOverflow in module KESMAINT at address FFFF:FFFF\r\n"},
      // A key the table does not hold still names its place.
      {numberedErrorKey(1), 0x0001'0002u,
       "\r\nUnprintable error in module KESMAINT at address 0001:0002\r\n"},
      // Internal failures are reported like numbered errors.
      {0x9007, 0x1234'5678u, "\r\nOut of stack space in module KESMAINT at address 1234:5678\r\n"},
      // From 9800h on the text stands alone.
      {0x97FF, 0x0000'0010u, "\r\nUnprintable error in module KESMAINT at address 0000:0010\r\n"},
      {0x9802, 0x1234'5678u, "\r\nOut of memory\r\n"},
      {0x9804, 0x1234'5678u, "\r\nFar heap corrupt\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(reportLine(c.key, c.address), c.expected);
  }
}

// The closing prompt starts a new line; the break text does not.
TEST(ReportLine, PromptAndBreakTexts) {
  EXPECT_EQ(closingPromptText(), "\r\nHit any key to return to system");
  EXPECT_EQ(breakText(), "*Break*");
}

}  // namespace
}  // namespace kesmaint
