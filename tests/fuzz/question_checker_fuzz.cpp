// The question file checker over arbitrary lines: it ends with an outcome whose
// numbers stay within the door's limits and whose message fits a screen row, or
// raises one of the errors a question file can cause (a count that overflows or has
// a mismatched type mark, a file that ends early). The check for authors, walking
// the same lines, agrees with it: clean exactly when the screen says complete, its
// first line the screen's first fault, each line placed within the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/error_text.h"
#include "common/fatal_error.h"
#include "common/text.h"
#include "validate/author_check.h"
#include "validate/question_checker.h"

namespace {

bool isFileError(const kesmaint::FatalError& error) {
  using kesmaint::numberedErrorKey;
  namespace err = kesmaint::err;
  return error.key() == numberedErrorKey(err::kOverflow) ||
         error.key() == numberedErrorKey(err::kTypeMismatch) ||
         error.key() == numberedErrorKey(err::kInputPastEndOfFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Lines end at LF; a CR before it goes with the line end, as the text reader takes
  // CR LF. (The reader's own rules have a fuzzer of their own.)
  std::vector<kesmaint::Text> lines;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  std::size_t next = 0;
  const kesmaint::LineSource source = [&lines, &next]() -> kesmaint::Text {
    if (next == lines.size()) kesmaint::raiseError(kesmaint::err::kInputPastEndOfFile);
    return lines[next++];
  };
  // The screen's answer, as the author check should begin: a fault's message, or
  // the text of the error that ended the walk.
  std::string firstMessage;
  try {
    const kesmaint::CheckOutcome outcome = kesmaint::checkQuestionFile(source);
    if (outcome.question < 0 || outcome.question > kesmaint::kMaxQuestions + 1) std::abort();
    if (outcome.line < 0 || outcome.line > kesmaint::kMaxTextLines) std::abort();
    if (outcome.choice < 0 || outcome.choice > kesmaint::kMaxChoices) std::abort();
    const kesmaint::Text message = kesmaint::checkMessage(outcome);
    if (message.size() > 80) std::abort();
    if (outcome.result != kesmaint::CheckResult::kComplete) {
      firstMessage = message.substr(1, message.size() - 2);
    }
  } catch (const kesmaint::FatalError& error) {
    if (!isFileError(error)) std::abort();
    firstMessage = kesmaint::errorText(error.key());
  }

  next = 0;
  kesmaint::AuthorCheck check("Q");
  try {
    check.run(source);
  } catch (const kesmaint::FatalError& error) {
    if (!isFileError(error) || !check.failedWith(error.key())) std::abort();
  }
  if (check.clean() != firstMessage.empty()) std::abort();
  for (const std::string& line : check.lines()) {
    // "Q:" and a line number from 1 to one past the last line.
    const std::size_t colon = line.find(':', 2);
    if (line.compare(0, 2, "Q:") != 0 || colon == std::string::npos) std::abort();
    const long number = std::strtol(line.c_str() + 2, nullptr, 10);
    if (number < 1 || static_cast<std::size_t>(number) > lines.size() + 1) std::abort();
  }
  if (!check.clean() &&
      check.lines().front().compare(check.lines().front().find(": ") + 2, firstMessage.size(),
                                    firstMessage) != 0) {
    std::abort();
  }
  return 0;
}
