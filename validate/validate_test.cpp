#include "validate/validate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/fatal_error.h"
#include "console/console.h"
#include "console/scripted_backend_testutil.h"
#include "files/file_table.h"
#include "files/files_testutil.h"

namespace kesmaint {
namespace {

// Attributes: foreground in the low four bits, background above them.
constexpr std::uint8_t kWhiteOnBlack = 0x0F;
constexpr std::uint8_t kWhiteOnBlue = 0x1F;
constexpr std::uint8_t kWhiteOnRed = 0x4F;
constexpr std::uint8_t kMagentaOnBlack = 0x0D;
constexpr std::uint8_t kBlackOnGrey = 0x70;

constexpr std::string_view kEnter = "\r";
constexpr std::string_view kAnyKey = " ";

// `text` stands on `row` from `column` on, every cell of it in `attribute`.
void expectShown(const Screen& screen, int row, int column, std::string_view text,
                 std::uint8_t attribute) {
  SCOPED_TRACE("row " + std::to_string(row) + ": " + std::string(text));
  EXPECT_EQ(screen.rowText(row).substr(static_cast<std::size_t>(column - 1), text.size()), text);
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    EXPECT_EQ(screen.cell(row, column + i).attribute, attribute) << "column " << column + i;
  }
}

std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

// Each outcome as the operator sees it: the validator's own screen, the message on
// row 20 in its colours (the too-many-lines message alone in white on black), the
// count error's second line, the pause on row 22, and every file closed afterwards.
TEST(ValidateQuestionFile, MessagesOnTheScreen) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string_view message;
    int column;
    std::uint8_t attribute;
    int bells;  // the pause rings twice; the count error twice more
  };
  const std::vector<Case> cases = {
      {"passes", crlf({"1", "1", "1", "Q", "C"}), " Validation Complete ", 30, kWhiteOnBlue, 2},
      {"26 questions", crlf({"26"}),
       " Too Many Questions Defined on 1st Line of Question File (Max Number = 25) ", 3,
       kWhiteOnRed, 2},
      {"count error", crlf({"1", "1", "0"}), " Error Encountered Validating Question # 1 ", 19,
       kWhiteOnRed, 4},
      {"6 lines", crlf({"1", "6", "1"}), " Too Many Lines in Question # 1 ", 25, kWhiteOnBlack, 2},
      {"long line", crlf({"1", "1", "1", std::string(76, 'x')}),
       " Question # 1  Line # 1  Too Long (Max Characters = 75) ", 13, kWhiteOnRed, 2},
      {"15 choices", crlf({"1", "1", "15", "Q"}), " Too Many Choices (Max = 14) for Question # 1 ",
       18, kWhiteOnRed, 2},
      {"long choice", crlf({"1", "1", "1", "Q", std::string(51, 'x')}),
       " Choice # 1 in Question # 1 is too long (Max 50 characters) ", 11, kWhiteOnRed, 2},
  };

  ScratchDir dir(ScratchDir::kEnter);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("QUIZ.QST", c.bytes);
    ScriptedBackend backend(std::string("quiz.qst") + std::string(kEnter) + std::string(kAnyKey));
    Console console(backend);
    FileTable files;
    validateQuestionFile(console, files);

    const Screen& screen = console.screen();
    expectShown(screen, 1, 31, " KESMER VALIDATION ", kWhiteOnBlue);
    expectShown(screen, 3, 1, "Enter Kesmer FileName: ", kMagentaOnBlack);
    expectShown(screen, 3, 24, "quiz.qst", kWhiteOnBlack);
    expectShown(screen, 20, c.column, c.message, c.attribute);
    if (c.bells == 4) {
      expectShown(screen, 21, 20, " (Prior Question Should Also Be Checked) ", kWhiteOnRed);
    } else {
      EXPECT_EQ(screen.rowText(21), std::string(80, ' '));
    }
    expectShown(screen, 22, 28, " Press ENTER to Continue ", kBlackOnGrey);
    EXPECT_EQ(backend.bells(), c.bells);
    EXPECT_EQ(backend.keysLeft(), 0u);
    // File 1 is free again: the validator closed what it opened.
    files.openForInput("QUIZ.QST", 1);
  }
}

// An empty name goes straight back to the menu: no message, no pause, no bell.
TEST(ValidateQuestionFile, EmptyNameReturnsAtOnce) {
  ScriptedBackend backend{kEnter};
  Console console(backend);
  FileTable files;
  validateQuestionFile(console, files);
  EXPECT_EQ(backend.bells(), 0);
  EXPECT_EQ(console.screen().rowText(20), std::string(80, ' '));
  EXPECT_EQ(console.screen().rowText(22), std::string(80, ' '));
}

// A missing file, or a directory, is answered on the screen and opens nothing.
TEST(ValidateQuestionFile, MissingFile) {
  ScratchDir dir(ScratchDir::kEnter);
  makeDirectory("QUIZDIR");
  for (std::string_view name : {"NOSUCH.QST", "QUIZDIR"}) {
    SCOPED_TRACE(name);
    ScriptedBackend backend(std::string(name) + std::string(kEnter) + std::string(kAnyKey));
    Console console(backend);
    FileTable files;
    validateQuestionFile(console, files);
    expectShown(console.screen(), 20, 24, " Unable to Locate Kesmer Filename ", kWhiteOnRed);
    expectShown(console.screen(), 22, 28, " Press ENTER to Continue ", kBlackOnGrey);
    EXPECT_EQ(backend.keysLeft(), 0u);
  }
}

// A file that ends before its counts are satisfied is not a content fault: the
// read's own error ends the run.
TEST(ValidateQuestionFile, ShortFileIsFatal) {
  ScratchDir dir(ScratchDir::kEnter);
  writeFile("SHORT.QST", crlf({"2", "1", "1", "Q", "C"}));
  ScriptedBackend backend(std::string("SHORT.QST") + std::string(kEnter) + std::string(kAnyKey));
  Console console(backend);
  FileTable files;
  EXPECT_TRUE(raisesError(err::kInputPastEndOfFile,
                          [&] { validateQuestionFile(console, files); }));
}

}  // namespace
}  // namespace kesmaint
