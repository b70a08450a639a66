#include "validate/author_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

std::string chars(std::size_t n) { return std::string(n, 'x'); }

// The lines of a file, handed out one by one; past the last, error 62 as the text
// reader raises it.
LineSource linesOf(const std::vector<std::string>& lines, std::size_t& next) {
  return [&lines, &next]() -> Text {
    if (next == lines.size()) raiseError(err::kInputPastEndOfFile);
    return lines[next++];
  };
}

// Every fault as "Q.TXT:LINE: message": the walk reads on past long lines and choices,
// stops at a count it cannot place lines after (saying so), and places a failure raised
// mid-walk on the line it belongs to. The lines read show that nothing past a stop is
// read.
TEST(AuthorCheck, EveryFaultWithItsLine) {
  const std::string stop = "Checking Stopped: the lines after this count cannot be placed";
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> faults;  // without the name and the line end
    std::size_t linesRead;
  };
  const Case cases[] = {
      {"clean", {"2", "1", "1", "Q", "C", "2", "2", "Q", "Q", "C", "C", "after"}, {}, 11},
      {"no questions", {"0", "junk"}, {}, 1},

      // Long lines and choices: each one, and the walk goes on to the end.
      {"long lines and choices everywhere",
       {"2", "2", "2", chars(76), "ok", "ok", chars(51), "1", "1", chars(80), chars(60)},
       {"4: Question # 1  Line # 1  Too Long (Max Characters = 75)",
        "7: Choice # 2 in Question # 1 is too long (Max 50 characters)",
        "10: Question # 2  Line # 1  Too Long (Max Characters = 75)",
        "11: Choice # 1 in Question # 2 is too long (Max 50 characters)"},
       11},
      // The screen shows only the long line; here the choice count is judged too.
      {"too many choices after a long line",
       {"1", "1", "15", chars(76), "C"},
       {"4: Question # 1  Line # 1  Too Long (Max Characters = 75)",
        "3: Too Many Choices (Max = 14) for Question # 1", "3: " + stop},
       4},

      // Counts: the fault on the count's own line, then the stop.
      {"too many questions", {"26", "1", "1", "Q", "C"},
       {"1: Too Many Questions Defined on 1st Line of Question File (Max Number = 25)",
        "1: " + stop},
       1},
      {"line count 0 after a long choice",
       {"2", "1", "1", "Q", chars(51), "0", "1", "Q", "C"},
       {"5: Choice # 1 in Question # 1 is too long (Max 50 characters)",
        "6: Error Encountered Validating Question # 2 (Prior Question Should Also Be Checked)",
        "6: " + stop},
       7},
      {"choice count 0", {"1", "1", "0", "Q", "C"},
       {"3: Error Encountered Validating Question # 1 (Prior Question Should Also Be Checked)",
        "3: " + stop},
       3},
      {"too many lines", {"2", "1", "1", "Q", "C", "6", "1", "Q"},
       {"6: Too Many Lines in Question # 2", "6: " + stop}, 7},

      // Failures raised mid-walk.
      {"empty file", {}, {"1: Input past end of file"}, 0},
      {"file ends in question 2", {"2", "1", "1", "Q", "C", "2", "1", "Q"},
       {"9: Input past end of file in Question # 2"}, 8},
      {"line count overflows", {"1", "40000", "1", "Q", "C"},
       {"2: Overflow in Question # 1", "2: " + stop}, 3},
      // Converted only after the text lines are read, but still its own line's fault.
      {"choice count overflows after the text", {"1", "1", "40000", chars(76), "C"},
       {"4: Question # 1  Line # 1  Too Long (Max Characters = 75)",
        "3: Overflow in Question # 1", "3: " + stop},
       4},
      {"question count type mark", {"1.5%", "1", "1", "Q", "C"},
       {"1: Type mismatch", "1: " + stop}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t next = 0;
    AuthorCheck check("Q.TXT");
    try {
      check.run(linesOf(c.lines, next));
    } catch (const FatalError& error) {
      EXPECT_TRUE(check.failedWith(error.key()));
    }
    std::vector<std::string> expected;
    for (const std::string& fault : c.faults) expected.push_back("Q.TXT:" + fault + "\n");
    EXPECT_EQ(check.lines(), expected);
    EXPECT_EQ(check.clean(), c.faults.empty());
    EXPECT_EQ(next, c.linesRead);
  }
}

// A failure of the reading itself (the disk, the permissions) is no fault of the file:
// it adds nothing, and the faults found before it stay.
TEST(AuthorCheck, ReadingFailureIsNotAFault) {
  AuthorCheck check("Q.TXT");
  const std::vector<std::string> lines = {"2", "1", "1", chars(76)};
  std::size_t next = 0;
  const LineSource source = linesOf(lines, next);
  try {
    check.run([&]() -> Text {
      if (next == lines.size()) raiseError(err::kDeviceIoError);
      return source();
    });
    FAIL() << "no error";
  } catch (const FatalError& error) {
    EXPECT_FALSE(check.failedWith(error.key()));
  }
  EXPECT_EQ(check.lines(),
            std::vector<std::string>{
                "Q.TXT:4: Question # 1  Line # 1  Too Long (Max Characters = 75)\n"});
}

}  // namespace
}  // namespace kesmaint
