// The question file checker over arbitrary lines: it ends with an outcome whose
// numbers stay within the door's limits and whose message fits a screen row, or
// raises one of the errors a question file can cause (a count that overflows or has
// a mismatched type mark, a file that ends early).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/fatal_error.h"
#include "common/text.h"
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
  try {
    const kesmaint::CheckOutcome outcome = kesmaint::checkQuestionFile(source);
    if (outcome.question < 0 || outcome.question > kesmaint::kMaxQuestions + 1) std::abort();
    if (outcome.line < 0 || outcome.line > kesmaint::kMaxTextLines) std::abort();
    if (outcome.choice < 0 || outcome.choice > kesmaint::kMaxChoices) std::abort();
    if (kesmaint::checkMessage(outcome).size() > 80) std::abort();
  } catch (const kesmaint::FatalError& error) {
    if (!isFileError(error)) std::abort();
  }
  return 0;
}
