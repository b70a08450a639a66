#include "validate/question_checker.h"

namespace kesmaint {

namespace {

CheckOutcome fault(CheckResult result, std::int16_t question, std::int16_t line = 0,
                   std::int16_t choice = 0) {
  return CheckOutcome{result, question, line, choice};
}

}  // namespace

CheckOutcome checkQuestionFile(const LineSource& nextLine) {
  // The bound is taken once; a count of 0 or below means a file with no questions,
  // and nothing after its first line is read.
  const std::int16_t questionCount = wholeNumberFromText(nextLine());
  if (questionCount > kMaxQuestions) return fault(CheckResult::kTooManyQuestions, 0);

  for (std::int16_t q = 1; q <= questionCount; ++q) {
    // Both counts come before the question's text.
    const Text lineCountText = nextLine();
    const Text choiceCountText = nextLine();

    // The lower limits look at the value as read: a count of 0.9 would round to 1
    // but still means "no lines". The line count is tested first, and a fault there
    // ends the check before the choice count is converted at all.
    if (numberFromText(lineCountText) < 1 || numberFromText(choiceCountText) < 1) {
      return fault(CheckResult::kCountError, q);
    }

    const std::int16_t lineCount = wholeNumberFromText(lineCountText);
    if (lineCount > kMaxTextLines) return fault(CheckResult::kTooManyLines, q);
    for (std::int16_t j = 1; j <= lineCount; ++j) {
      // Measured exactly as read: blanks, TABs and a lone LF all count.
      if (nextLine().size() > kMaxTextLineLength) {
        return fault(CheckResult::kLineTooLong, q, j);
      }
    }

    // Only now, after every text line of the question has been read and measured.
    const std::int16_t choiceCount = wholeNumberFromText(choiceCountText);
    if (choiceCount > kMaxChoices) return fault(CheckResult::kTooManyChoices, q);
    for (std::int16_t k = 1; k <= choiceCount; ++k) {
      if (nextLine().size() > kMaxChoiceLength) {
        return fault(CheckResult::kChoiceTooLong, q, 0, k);
      }
    }
  }
  return CheckOutcome{};
}

Text checkMessage(const CheckOutcome& outcome) {
  const Text q = numberText(outcome.question);
  switch (outcome.result) {
    case CheckResult::kComplete:
      return " Validation Complete ";
    case CheckResult::kTooManyQuestions:
      return " Too Many Questions Defined on 1st Line of Question File (Max Number = 25) ";
    case CheckResult::kCountError:
      return " Error Encountered Validating Question #" + q + " ";
    case CheckResult::kTooManyLines:
      return " Too Many Lines in Question #" + q + " ";
    case CheckResult::kLineTooLong:
      return " Question #" + q + "  Line #" + numberText(outcome.line) +
             "  Too Long (Max Characters = 75) ";
    case CheckResult::kTooManyChoices:
      return " Too Many Choices (Max = 14) for Question #" + q + " ";
    case CheckResult::kChoiceTooLong:
      return " Choice #" + numberText(outcome.choice) + " in Question #" + q +
             " is too long (Max 50 characters) ";
  }
  return Text{};
}

}  // namespace kesmaint
