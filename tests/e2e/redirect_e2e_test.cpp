// The program with its standard input a pipe and its standard output a file, as in
// `printf '3\nX\n' | kesmaint DOOR.CFG > session.log`: keys come from the pipe, the
// transcript is plain text with CR LF line ends, and no prompt waits for a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tmux_testutil.h"
#include "tests/support/door_files.h"

namespace kesmaint::e2e {
namespace {

constexpr const char* kMenuPrompt = "Enter Your Choice: ";
constexpr char kEscape = '\x1b';

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> crLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos;
       end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool hasReportLine(const std::string& output, const std::string& error) {
  const std::vector<std::string> lines = crLfLines(output);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return isReportLine(line, error); });
}

// Every line end the pipe may carry ends one answer: CR, LF, or CR LF taken as one.
// Each empty answer redraws the menu, so the prompt's count is the answers' count.
TEST(Redirected, LineEndsEndOneAnswerEach) {
  struct Case {
    std::string input;
    std::size_t menus;
    InputFrom from = InputFrom::kPipe;
  };
  const Case cases[] = {
      {"X\n", 1},
      {"x\r\n", 1},
      {"X\r", 1},
      {"\r\n\r\nX\r\n", 3},  // CR LF is one line end, not two
      {"\n\nX\n", 3},
      {"\r\rX\r", 3},
      {"\n\rX\n", 3},    // LF then CR: two line ends
      {"\r\n\nX\n", 3},  // CR LF, then a lone LF
      // A file reads like a pipe.
      {"\r\n\r\nX\r\n", 3, InputFrom::kFile},
  };
  ScratchDir dir;
  dir.write("DOOR.CFG", "NODES=2\r\n");
  for (const Case& c : cases) {
    std::string shown;
    for (char ch : c.input) shown += ch == '\r' ? "\\r" : (ch == '\n' ? "\\n" : std::string(1, ch));
    SCOPED_TRACE("input \"" + shown + "\"" + (c.from == InputFrom::kFile ? " from a file" : ""));
    const RedirectedRun run = runRedirected(dir.path(), {"DOOR.CFG"}, c.input, c.from);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(countOf(run.output, kMenuPrompt), c.menus);
    EXPECT_NE(run.output.find(" VELLORA  DOOR  SOFTWARE "), std::string::npos);
    EXPECT_EQ(run.output.find(kEscape), std::string::npos) << "no escape sequence in a transcript";
    EXPECT_EQ(countOf(run.output, "\n"), countOf(run.output, "\r\n")) << "every line end is CR LF";
    EXPECT_EQ(run.output.find("Hit any key"), std::string::npos);
    EXPECT_EQ(run.errors, "");
  }
}

// Reset all from the pipe: the files as at the keyboard, the closing message in the
// transcript; its two pauses read no input and run their full two seconds each.
TEST(Redirected, ResetAllFromThePipe) {
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  const std::string users = userRecord("X12X34X56X", 1) + userRecord("XXXXXXXXXX", 2);
  const std::string totals = patternBytes(kTotalsLength, 3);
  dir.write("KESMER.USR", users);
  dir.write("KEsmer.ToT", totals);
  dir.write("KESMER.CMT", commentRecord(4, 4));

  const RedirectedRun run = runRedirected(dir.path(), {"DOOR.CFG"}, "3\r\nX\r\n");
  EXPECT_EQ(run.exitCode, 0);
  // Two seconds as the PC clock counts them: 36 ticks of 1/18.2 s, 1.98 s each.
  EXPECT_GE(run.elapsed.count(), 3950);
  EXPECT_EQ(countOf(run.output, kMenuPrompt), 2u);
  EXPECT_NE(run.output.find("User Record Read:"), std::string::npos);
  EXPECT_NE(run.output.find(" ALL Kesmers Have Been Reset "), std::string::npos);
  EXPECT_EQ(run.output.find(kEscape), std::string::npos);

  std::string expectedTotals = totals;
  for (int n = 1; n <= 10; ++n) expectedTotals = withTotalsCleared(expectedTotals, n);
  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), withMarksBlanked(users, 0)));
  EXPECT_TRUE(sameBytes(dir.read("KEsmer.ToT"), expectedTotals));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"DOOR.CFG", "KESMAINT.LCK", "KESMAINT.UNC",
                                                   "KESMAINT.UND", "KESMER.USR", "KEsmer.ToT"}));
}

// A fatal error under redirection: the report line goes to the output, no closing
// prompt is written or waited for, and the exit code is 255.
TEST(Redirected, FatalErrorsReportWithoutThePrompt) {
  struct Case {
    std::string input;
    std::string error;
    InputFrom from = InputFrom::kPipe;
  };
  const Case cases[] = {
      {"40000\n", "Overflow"},
      // The input ends in the middle of typing an answer.
      {"2", "Input past end of file"},
      {"2", "Input past end of file", InputFrom::kFile},
      {"1\r\n", "Input past end of file"},
  };
  ScratchDir dir;
  dir.write("DOOR.CFG", "");
  for (const Case& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\"" + (c.from == InputFrom::kFile ? " from a file" : ""));
    const RedirectedRun run = runRedirected(dir.path(), {"DOOR.CFG"}, c.input, c.from);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(hasReportLine(run.output, c.error)) << run.output;
    EXPECT_TRUE(run.output.ends_with("\r\n"));
    EXPECT_EQ(run.output.find("Hit any key"), std::string::npos);
    EXPECT_EQ(run.output.find(kEscape), std::string::npos);
  }
}

// Keys from the terminal, output to a file: the report or "*Break*" goes to the file,
// the program ends without waiting for a key, and the terminal's modes come back.
TEST(Redirected, OutputToAFileWithKeysFromTheTerminal) {
  struct Case {
    std::string typed;
    std::string lastKey;
    int exitCode;
    std::string ending;  // the transcript's last line starts with it
  };
  const Case cases[] = {
      {"40000", "Enter", 255, "Overflow"},
      {"2", "C-c", 0, "*Break*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " " + c.lastKey);
    ScratchDir dir;
    dir.write("DOOR.CFG", "");
    const ScratchDir output;
    const std::string outputFile = (output.path() / "out").string();
    TmuxSession session(dir.path(), "DOOR.CFG > '" + outputFile + "'");
    // Nothing is drawn on the terminal: wait for the menu in the file.
    for (int i = 0; i < 500 && output.read("out").find(kMenuPrompt) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(output.read("out").find(kMenuPrompt), std::string::npos);
    session.type(c.typed);
    session.key(c.lastKey);
    ASSERT_EQ(session.waitForExit(), c.exitCode);
    const std::string transcript = output.read("out");
    const std::vector<std::string> lines = crLfLines(transcript);
    const std::string last = lines.back().empty() ? lines[lines.size() - 2] : lines.back();
    if (c.exitCode == 255) {
      EXPECT_TRUE(isReportLine(last, c.ending)) << last;
    } else {
      EXPECT_TRUE(last.ends_with(std::string(kMenuPrompt) + c.ending)) << last;
    }
    EXPECT_EQ(transcript.find("Hit any key"), std::string::npos);
    EXPECT_EQ(transcript.find(kEscape), std::string::npos);
    for (const std::string& row : session.rows()) {
      EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << row;
    }
    EXPECT_EQ(session.sttyAfter(), session.sttyBefore());
  }
}

}  // namespace
}  // namespace kesmaint::e2e
