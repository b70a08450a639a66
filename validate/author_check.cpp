/*
 * Turns the faults found by walking a question file into "NAME:LINE: message" lines. run wraps the
 * line source to note any LF inside a line, then walks the file, keeping on past long lines and
 * choices and adding a stop line after any other fault. When run throws, the caller hands the key
 * to failedWith, which uses place_, left where the walk stood, to place the failure.
 */
#include "validate/author_check.h"

#include <string_view>

#include "common/error_text.h"
#include "common/fatal_error.h"
#include "validate/validate.h"

namespace kesmaint {

namespace {

constexpr std::string_view kStopped =
    "Checking Stopped: the lines after this count cannot be placed";

// A screen message without the blanks that frame it as a bar.
std::string unframed(std::string_view message) {
  // Only blanks are trimmed, so " Validation Complete " becomes "Validation Complete"; an
  // all-blank message gives an empty string.
  const std::size_t first = message.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = message.find_last_not_of(' ');
  return std::string(message.substr(first, last - first + 1));
}

// Failures that come from what the file holds, not from reading it.
bool isContentFailure(std::uint16_t errorKey) {
  // Only these four errors count as the file's fault; any other key, such as a device error, makes
  // failedWith add nothing.
  for (int code : {err::kInputPastEndOfFile, err::kOverflow, err::kTypeMismatch,
                   err::kIllegalFunctionCall}) {
    if (errorKey == numberedErrorKey(code)) return true;
  }
  return false;
}

}  // namespace

std::string missingFileMessage() { return unframed(kNotFoundMessage); }

void AuthorCheck::run(const LineSource& nextLine) {
  const LineSource noticingLineFeeds = [&] {
    Text line = nextLine();
    if (line.find('\n') != Text::npos) lineFeedInText_ = true;
    return line;
  };
  walkQuestionFile(
      noticingLineFeeds,
      [this](const CheckOutcome& fault, int fileLine) {
        std::string message = unframed(checkMessage(fault));
        // Only count errors get the prior-question note, joined by one blank.
        if (fault.result == CheckResult::kCountError) {
          message += " " + unframed(kPriorQuestionNote);
        }
        addLine(fileLine, message);
        // Returning false after a count fault changes nothing, since the walk ends there anyway.
        const bool readOn = fault.result == CheckResult::kLineTooLong ||
                            fault.result == CheckResult::kChoiceTooLong;
        if (!readOn) addStopLine(fileLine);
        return readOn;
      },
      place_);
}

bool AuthorCheck::failedWith(std::uint16_t errorKey) {
  if (!isContentFailure(errorKey)) return false;
  std::string message(errorText(errorKey));
  // Question 0 means the failure came before any question began, such as on the question count
  // line, so no question is named.
  if (place_.question > 0) message += " in Question #" + numberText(place_.question);
  addLine(place_.fileLine, message);
  // A file that ended has nothing after it to place.
  if (errorKey != numberedErrorKey(err::kInputPastEndOfFile)) addStopLine(place_.fileLine);
  return true;
}

void AuthorCheck::addLine(int fileLine, const std::string& message) {
  lines_.push_back(fileName_ + ":" + std::to_string(fileLine) + ": " + message + "\n");
}

void AuthorCheck::addStopLine(int fileLine) { addLine(fileLine, std::string(kStopped)); }

}  // namespace kesmaint
