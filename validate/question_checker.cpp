#include "validate/question_checker.h"

namespace kesmaint {

namespace {

CheckOutcome fault(CheckResult result, std::int16_t question, std::int16_t line = 0,
                   std::int16_t choice = 0) {
  return CheckOutcome{result, question, line, choice};
}

// A length limit as the messages write it, like any number: a blank and the digits.
Text limitText(std::size_t limit) { return numberText(static_cast<std::int64_t>(limit)); }

}  // namespace

void walkQuestionFile(const LineSource& nextLine, const FaultSink& onFault, CheckPlace& place) {
  place = CheckPlace{};
  int linesRead = 0;
  const auto readLine = [&] {
    place.fileLine = ++linesRead;
    return nextLine();
  };
  // A count is converted after later lines have been read; a failure in the
  // conversion belongs to the count's own line.
  const auto convertingLine = [&place](int fileLine) { place.fileLine = fileLine; };

  // The bound is taken once; a count of 0 or below means a file with no questions,
  // and nothing after its first line is read.
  const std::int16_t questionCount = wholeNumberFromText(readLine());
  if (questionCount > kMaxQuestions) {
    onFault(fault(CheckResult::kTooManyQuestions, 0), 1);
    return;
  }

  for (std::int16_t q = 1; q <= questionCount; ++q) {
    place.question = q;
    // Both counts come before the question's text.
    const Text lineCountText = readLine();
    const int lineCountLine = linesRead;
    const Text choiceCountText = readLine();
    const int choiceCountLine = linesRead;

    // The lower limits look at the value as read: a count of 0.9 would round to 1
    // but still means "no lines". The line count is tested first, and a fault there
    // ends the check before the choice count is converted at all.
    convertingLine(lineCountLine);
    if (numberFromText(lineCountText) < 1) {
      onFault(fault(CheckResult::kCountError, q), lineCountLine);
      return;
    }
    convertingLine(choiceCountLine);
    if (numberFromText(choiceCountText) < 1) {
      onFault(fault(CheckResult::kCountError, q), choiceCountLine);
      return;
    }

    convertingLine(lineCountLine);
    const std::int16_t lineCount = wholeNumberFromText(lineCountText);
    if (lineCount > kMaxTextLines) {
      onFault(fault(CheckResult::kTooManyLines, q), lineCountLine);
      return;
    }
    for (std::int16_t j = 1; j <= lineCount; ++j) {
      // Measured exactly as read: blanks, TABs and a lone LF all count.
      if (readLine().size() > kMaxTextLineLength &&
          !onFault(fault(CheckResult::kLineTooLong, q, j), linesRead)) {
        return;
      }
    }

    // Only now, after every text line of the question has been read and measured.
    convertingLine(choiceCountLine);
    const std::int16_t choiceCount = wholeNumberFromText(choiceCountText);
    if (choiceCount > kMaxChoices) {
      onFault(fault(CheckResult::kTooManyChoices, q), choiceCountLine);
      return;
    }
    for (std::int16_t k = 1; k <= choiceCount; ++k) {
      if (readLine().size() > kMaxChoiceLength &&
          !onFault(fault(CheckResult::kChoiceTooLong, q, 0, k), linesRead)) {
        return;
      }
    }
  }
}

CheckOutcome checkQuestionFile(const LineSource& nextLine) {
  CheckOutcome first;
  CheckPlace place;
  walkQuestionFile(
      nextLine,
      [&first](const CheckOutcome& found, int) {
        first = found;
        return false;
      },
      place);
  return first;
}

Text checkMessage(const CheckOutcome& outcome) {
  const Text q = numberText(outcome.question);
  switch (outcome.result) {
    case CheckResult::kComplete:
      return " Validation Complete ";
    case CheckResult::kTooManyQuestions:
      return " Too Many Questions Defined on 1st Line of Question File (Max Number =" +
             numberText(kMaxQuestions) + ") ";
    case CheckResult::kCountError:
      return " Error Encountered Validating Question #" + q + " ";
    case CheckResult::kTooManyLines:
      return " Too Many Lines in Question #" + q + " ";
    case CheckResult::kLineTooLong:
      return " Question #" + q + "  Line #" + numberText(outcome.line) +
             "  Too Long (Max Characters =" + limitText(kMaxTextLineLength) + ") ";
    case CheckResult::kTooManyChoices:
      return " Too Many Choices (Max =" + numberText(kMaxChoices) + ") for Question #" + q +
             " ";
    case CheckResult::kChoiceTooLong:
      return " Choice #" + numberText(outcome.choice) + " in Question #" + q +
             " is too long (Max" + limitText(kMaxChoiceLength) + " characters) ";
  }
  return Text{};
}

}  // namespace kesmaint
