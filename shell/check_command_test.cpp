#include "shell/check_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "files/files_testutil.h"

namespace kesmaint {
namespace {

constexpr const char* kClean = "1\r\n1\r\n1\r\nQuestion?\r\nAnswer\r\n";
constexpr const char* kShort = "2\r\n1\r\n1\r\nQ\r\nC\r\n";

std::string longLineFile() {
  return "1\r\n1\r\n1\r\n" + std::string(76, 'x') + "\r\nC\r\n";
}

const std::string kLongLineFault =
    "BAD.Q:4: Question # 1  Line # 1  Too Long (Max Characters = 75)\n";
const std::string kShortFault = "SHORT.Q:6: Input past end of file in Question # 2\n";

// The files of a run in turn: every file is checked whatever the ones before held,
// its fault lines come in the order given, a file that cannot be read says so on the
// error stream, and the exit code is the worst of the files.
TEST(CheckQuestionFiles, FilesInTurn) {
  struct Case {
    std::vector<std::string> names;
    std::string output;
    std::string errors;
    int exitCode;
  };
  const Case cases[] = {
      {{"GOOD.Q"}, "", "", 0},
      // Found without regard to case, as at the validation prompt.
      {{"good.q", "Good.Q"}, "", "", 0},
      {{"GOOD.Q", "BAD.Q", "GOOD.Q"}, kLongLineFault, "", 1},
      {{"BAD.Q", "SHORT.Q"}, kLongLineFault + kShortFault, "", 1},
      {{"BAD.Q", "MISSING.Q", "SHORT.Q"}, kLongLineFault + kShortFault,
       "kesmaint: MISSING.Q: Unable to Locate Kesmer Filename\n", 2},
      {{"SUB"}, "", "kesmaint: SUB: Unable to Locate Kesmer Filename\n", 2},
      {{"A|B.Q", "GOOD.Q"}, "", "kesmaint: A|B.Q: Bad file name\n", 2},
      // Saved with LF line ends: the faults, and a note saying why.
      {{"UNIX.Q"},
       "UNIX.Q:1: Too Many Questions Defined on 1st Line of Question File (Max Number = 25)\n"
       "UNIX.Q:1: Checking Stopped: the lines after this count cannot be placed\n"
       "UNIX.Q: note: lines here end in LF alone, and only a CR ends a line for the door, so "
       "it reads them as one: save the file with CR LF line ends\n",
       "", 1},
  };
  ScratchDir dir(ScratchDir::kEnter);
  writeFile("GOOD.Q", kClean);
  writeFile("BAD.Q", longLineFile());
  writeFile("SHORT.Q", kShort);
  writeFile("UNIX.Q", "1\n1\n1\nQuestion?\nAnswer\n");
  makeDirectory("SUB");
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& name : c.names) joined += name + " ";
    SCOPED_TRACE(joined);
    const CheckRun run = checkQuestionFiles(c.names);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.exitCode, c.exitCode);
  }
}

// A file the user may not read is a file that cannot be read, not a faulty one.
TEST(CheckQuestionFiles, PermissionDenied) {
  ScratchDir dir(ScratchDir::kEnter);
  ASSERT_EQ(::chmod(".", 0755), 0);
  writeFile("SECRET.Q", kClean);
  ASSERT_EQ(::chmod("SECRET.Q", 0), 0);
  const int status = runWithoutPrivileges([] {
    const CheckRun run = checkQuestionFiles({"SECRET.Q"});
    const bool asExpected =
        run.output.empty() && run.errors == "kesmaint: SECRET.Q: Path/File access error\n";
    return asExpected ? run.exitCode : 99;
  });
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace kesmaint
