#include "validate/validate.h"

#include <string_view>

#include "validate/question_checker.h"
#include "console/colours.h"

namespace kesmaint {

namespace {

constexpr int kTitleRow = 1;
constexpr int kPromptRow = 3;
constexpr int kMessageRow = 20;
constexpr int kNoteRow = 21;

constexpr std::string_view kTitle = " KESMER VALIDATION ";
constexpr std::string_view kPrompt = "Enter Kesmer FileName: ";

// The count error closes the file before it says anything, and beeps around its
// two lines, which hint that the previous question may have shifted this one.
void showCountError(Console& console, FileTable& files, const CheckOutcome& outcome) {
  console.setColour(colour::kBrightWhite, colour::kRed);
  files.closeAll();
  console.ringBell();
  console.printCentred(kMessageRow, checkMessage(outcome));
  console.printCentred(kNoteRow, kPriorQuestionNote);
  console.ringBell();
  console.pauseForEnter();
}

}  // namespace

void validateQuestionFile(Console& console, FileTable& files) {
  console.clearScreen();
  console.setColour(colour::kBrightWhite, colour::kBlue);
  console.printCentred(kTitleRow, kTitle);
  console.placeCursor(kPromptRow, 1);
  console.setColour(colour::kLightMagenta, colour::kBlack);
  console.printText(kPrompt);
  console.setColour(colour::kBrightWhite, colour::kBlack);
  const Text name = console.inputLine();
  if (name.empty()) return;

  if (!files.fileExists(name)) {
    console.setColour(colour::kBrightWhite, colour::kRed);
    console.printCentred(kMessageRow, kNotFoundMessage);
    console.pauseForEnter();
    return;
  }

  files.openForInput(name, 1);
  const CheckOutcome outcome = checkQuestionFile([&files] { return files.readLine(1); });

  switch (outcome.result) {
    case CheckResult::kCountError:
      showCountError(console, files, outcome);
      return;
    case CheckResult::kTooManyLines:
      // Shown in the colour the typing left in force, bright white on black: the
      // only fault message without the red bar.
      break;
    case CheckResult::kComplete:
      console.setColour(colour::kBrightWhite, colour::kBlue);
      break;
    case CheckResult::kTooManyQuestions:
    case CheckResult::kLineTooLong:
    case CheckResult::kTooManyChoices:
    case CheckResult::kChoiceTooLong:
      console.setColour(colour::kBrightWhite, colour::kRed);
      break;
  }
  console.printCentred(kMessageRow, checkMessage(outcome));
  console.pauseForEnter();
  files.closeAll();
}

}  // namespace kesmaint
