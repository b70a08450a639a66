// The built program's command line, with no terminal: standard input a pipe and the
// output streams files, as a script, an editor or a build would run it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/tmux_testutil.h"

namespace kesmaint::e2e {
namespace {

std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]";
  return text;
}

// Help, the version and mistakes need no configuration file and no screen: plain
// text on the stream it belongs to, and the exit code a script can test.
TEST(CommandLine, AnswersWithoutAScreen) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string outputStart;  // the whole output when `whole`
    std::string errors;
    bool whole = false;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: kesmaint [OPTION]... CONFIGURATION-FILE\n", ""},
      {{"--lock-wait=2", "--help", "DOOR.CFG"}, 0, "Usage: kesmaint", ""},
      {{"--version"}, 0, std::string("kesmaint ") + KESMAINT_VERSION + "\n", "", true},
      {{"--bogus", "DOOR.CFG"}, 2, "",
       "kesmaint: unknown option '--bogus'; try 'kesmaint --help'\n", true},
      // A name starting with '-' is taken for an option unless "--" comes first.
      {{"-DOOR.CFG"}, 2, "", "kesmaint: unknown option '-DOOR.CFG'; try 'kesmaint --help'\n",
       true},
      {{"--lock-wait", "soon", "DOOR.CFG"}, 2, "",
       "kesmaint: --lock-wait: 'soon' is not a number of seconds from 0 to 600; try 'kesmaint "
       "--help'\n",
       true},
      {{"--check"}, 2, "",
       "kesmaint: --check needs at least one question file; try 'kesmaint --help'\n", true},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    const RedirectedRun run = runRedirected(dir.path(), c.arguments, "");
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.whole) {
      EXPECT_EQ(run.output, c.outputStart);
    } else {
      EXPECT_EQ(run.output.substr(0, c.outputStart.size()), c.outputStart);
    }
    EXPECT_EQ(run.errors, c.errors);
  }
}

// With or without options, the configuration file's name still reaches the menu,
// "--" lets it start with '-', and the directory is left as it was.
TEST(CommandLine, OptionsBeforeTheConfigurationName) {
  const std::vector<std::string> argumentLists[] = {
      {"door.cfg"},
      {"--lock-wait", "0.5", "DOOR.CFG"},
      {"--lock-wait=0", "--", "DOOR.CFG"},
      {"--", "-door.cfg"},
  };
  ScratchDir dir;
  dir.write("DOOR.CFG", "NODES=2\r\n");
  dir.write("-DOOR.CFG", "NODES=2\r\n");
  for (const std::vector<std::string>& arguments : argumentLists) {
    SCOPED_TRACE(joined(arguments));
    const RedirectedRun run = runRedirected(dir.path(), arguments, "X\r\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("Enter Your Choice: "), std::string::npos);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"-DOOR.CFG", "DOOR.CFG"}));
  }
}

// --check through the built program: fault lines on standard output with each file's
// own line numbers, a file that cannot be read on standard error, and the exit code
// 0, 1 or 2.
TEST(CommandLine, CheckQuestionFiles) {
  ScratchDir dir;
  dir.write("GOOD.Q", "1\r\n1\r\n1\r\nQuestion?\r\nAnswer\r\n");
  dir.write("BAD.Q", "2\r\n1\r\n1\r\n" + std::string(76, 'x') + "\r\nC\r\n0\r\n1\r\n");
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string output;
    std::string errors;
  };
  const std::string badLines =
      "BAD.Q:4: Question # 1  Line # 1  Too Long (Max Characters = 75)\n"
      "BAD.Q:6: Error Encountered Validating Question # 2 (Prior Question Should Also Be "
      "Checked)\n"
      "BAD.Q:6: Checking Stopped: the lines after this count cannot be placed\n";
  const Case cases[] = {
      {{"--check", "GOOD.Q"}, 0, "", ""},
      {{"--check", "GOOD.Q", "BAD.Q"}, 1, badLines, ""},
      {{"--check", "NONE.Q", "BAD.Q"}, 2, badLines,
       "kesmaint: NONE.Q: Unable to Locate Kesmer Filename\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    const RedirectedRun run = runRedirected(dir.path(), c.arguments, "");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"BAD.Q", "GOOD.Q"}));
}

}  // namespace
}  // namespace kesmaint::e2e
