/*
 * Tests configNameFromWords with a table of cases and with its size limit; nameFrom copies C
 * strings into the word vector the function takes, and each case uses its expected text as the
 * trace label.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "tests/support/test_support.h"

namespace kesmaint {
namespace {

Text nameFrom(const std::vector<const char*>& arguments) {
  return configNameFromWords(std::vector<std::string>(arguments.begin(), arguments.end()));
}

// Joining, leading blanks, and which characters change case.
TEST(ConfigNameFromWords, JoinTrimAndUpperCase) {
  struct Case {
    std::vector<const char*> arguments;
    Text expected;
  };
  // An empty word still gets its joining blank: at the front the trimming removes it, but at the
  // end it stays, as "DOOR.CFG " shows.
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"   "}, ""},
      {{"door.cfg"}, "DOOR.CFG"},
      {{"  door.cfg"}, "DOOR.CFG"},
      {{"", "door.cfg"}, "DOOR.CFG"},
      {{"door", "file.cfg"}, "DOOR FILE.CFG"},
      {{"door.cfg "}, "DOOR.CFG "},
      {{"door.cfg", ""}, "DOOR.CFG "},
      {{"a  b"}, "A  B"},
      {{"\tdoor.cfg"}, "\tDOOR.CFG"},
      {{"c:\\bbs\\door_1.cfg"}, "C:\\BBS\\DOOR_1.CFG"},
      {{"\x84rger.cfg"}, "\x84RGER.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(nameFrom(c.arguments), c.expected);
  }
}

// A command line past the text limit is refused rather than cut.
TEST(ConfigNameFromWords, TextLimit) {
  std::string half(16384, 'a');
  // With 16384 characters, one joining blank and 16382 more, the name is 32767 characters and
  // comes back whole; two 16384-character words make 32769, which raises instead.
  EXPECT_EQ(nameFrom({half.c_str(), std::string(16382, 'b').c_str()}).size(), 32767u);
  EXPECT_TRUE(
      raisesError(err::kIllegalFunctionCall, [&] { nameFrom({half.c_str(), half.c_str()}); }));
}

}  // namespace
}  // namespace kesmaint
