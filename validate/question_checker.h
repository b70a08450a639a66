// The question file checker: reads a kesmer question file line by line and finds
// the first count or line that breaks the door's limits.
//
// A question file is a plain sequence of lines whose meaning follows from their place:
//
//   questionCount
//   then for each question, question 1 first:
//     lineCount        (number of text lines, 1 to 5)
//     choiceCount      (number of choices, 1 to 14)
//     lineCount text lines,  each at most 75 characters
//     choiceCount choices,   each at most 50 characters
//
// Whatever follows the last choice of the last question is never read. The checker
// knows nothing of screens or files: it takes its lines from a callable, so the
// validator feeds it from the open file and a reader that runs out raises its own
// FatalError (62), which passes through untouched. One walk serves both readers of
// its faults: the validation screen, which stops at the first, and the check for
// authors, which reads on past the faults that leave the file's layout intact.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/text.h"

namespace kesmaint {

inline constexpr int kMaxQuestions = 25;
inline constexpr int kMaxTextLines = 5;
inline constexpr int kMaxChoices = 14;
inline constexpr std::size_t kMaxTextLineLength = 75;
inline constexpr std::size_t kMaxChoiceLength = 50;

// What a check found: the first fault, or that the whole file passed.
enum class CheckResult {
  kComplete,
  kTooManyQuestions,
  kCountError,  // a count of a question below 1
  kTooManyLines,
  kLineTooLong,
  kTooManyChoices,
  kChoiceTooLong,
};

struct CheckOutcome {
  CheckResult result = CheckResult::kComplete;
  std::int16_t question = 0;  // 1-based; 0 when the outcome names no question
  std::int16_t line = 0;      // text line of kLineTooLong
  std::int16_t choice = 0;    // choice of kChoiceTooLong
  friend bool operator==(const CheckOutcome&, const CheckOutcome&) = default;
};

// Gives the next line of the file each time it is called.
using LineSource = std::function<Text()>;

// Told of each fault with the file line it was found on (1 for the first line);
// answers whether to read on. Only a text line or choice that is too long can be read
// past: after a count fault nothing later can be placed, so the walk ends whatever
// the answer.
using FaultSink = std::function<bool(const CheckOutcome& fault, int fileLine)>;

// Where a walk stands: the file line and question of the last line read or count
// converted. A caller that catches a failure raised mid-walk (a file that ends early,
// a count that overflows) learns from it where the failure belongs.
struct CheckPlace {
  int fileLine = 0;
  std::int16_t question = 0;
};

// Reads the file through `nextLine` in file order, telling `onFault` of each fault,
// until the file's last question or a fault it does not read past. A count too large
// for 16 bits raises 6, a type mark that does not fit raises 13, and a file that ends
// early raises whatever `nextLine` raises; `place` then says where.
void walkQuestionFile(const LineSource& nextLine, const FaultSink& onFault, CheckPlace& place);

// The walk stopped at the first fault: what the validation screen shows.
CheckOutcome checkQuestionFile(const LineSource& nextLine);

// The text shown on row 20 for `outcome`, framed by blanks so that its colour shows
// as a bar.
Text checkMessage(const CheckOutcome& outcome);

// The second line of the count error: the fault may have been caused by the question
// before, when it declared fewer lines than it holds and shifted every later line.
inline constexpr std::string_view kPriorQuestionNote = " (Prior Question Should Also Be Checked) ";

}  // namespace kesmaint
