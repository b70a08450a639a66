#include "validate/question_checker.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/fatal_error.h"
#include "files/file_table.h"
#include "files/files_testutil.h"

namespace kesmaint {

// So that a failed comparison shows the outcome readably.
void PrintTo(const CheckOutcome& outcome, std::ostream* os) {
  static constexpr const char* kNames[] = {
      "complete",      "too many questions", "count error",     "too many lines",
      "line too long", "too many choices",   "choice too long",
  };
  *os << kNames[static_cast<int>(outcome.result)] << " q" << outcome.question << " j"
      << outcome.line << " k" << outcome.choice;
}

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCr = "\r";
constexpr char kLf = '\n';
constexpr char kTab = '\t';
constexpr char kCtrlZ = '\x1a';

// Each line followed by `ending`.
std::string endedBy(std::string_view ending, std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes += line;
    bytes += ending;
  }
  return bytes;
}

std::string crlf(std::initializer_list<std::string_view> lines) { return endedBy(kCrLf, lines); }

// n questions that pass: one text line and one choice each, four lines a question.
std::string validQuestions(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += crlf({"1", "1", "Question?", "Answer"});
  return bytes;
}

std::string chars(std::size_t n, char c = 'x') { return std::string(n, c); }

using R = CheckResult;

struct Case {
  std::string name;
  std::string bytes;
  CheckOutcome outcome;
  int linesRead;             // lines the checker took before it stopped
  std::string_view message;  // the row 20 text of the outcome
  int column;                // where that text starts when centred on its row
  int fatalCode = 0;         // nonzero: the check ends in this numbered error instead
};

// Pins, for each file, the first fault found (or success), the exact message and its
// column, and how many lines were read: the order of reading and testing shows in
// that count, so a check made too early or a line read too many fails here. The files
// go through the real text reader, so its line-end and Ctrl-Z rules apply.
TEST(QuestionChecker, FirstFaultOfEachFile) {
  const std::string_view complete = " Validation Complete ";
  const std::string_view tooManyQuestions =
      " Too Many Questions Defined on 1st Line of Question File (Max Number = 25) ";
  const std::string_view countError1 = " Error Encountered Validating Question # 1 ";
  const std::string_view tooManyLines1 = " Too Many Lines in Question # 1 ";
  const std::string_view lineTooLong11 =
      " Question # 1  Line # 1  Too Long (Max Characters = 75) ";
  const std::string_view tooManyChoices1 = " Too Many Choices (Max = 14) for Question # 1 ";
  const std::string_view choiceTooLong11 =
      " Choice # 1 in Question # 1 is too long (Max 50 characters) ";

  const std::vector<Case> cases = {
      // Question count: 0 or below, empty or wordy means no questions and nothing more
      // is read; 25 (or 25.4) is the most.
      {"count 0", crlf({"0", "junk"}), {}, 1, complete, 30},
      {"count empty", crlf({"", "anything", "at all"}), {}, 1, complete, 30},
      {"count negative", crlf({"-3", "1"}), {}, 1, complete, 30},
      {"count wordy", crlf({"none", "1"}), {}, 1, complete, 30},
      {"25 questions", crlf({"25"}) + validQuestions(25), {}, 101, complete, 30},
      {"25.4 questions", crlf({"25.4"}) + validQuestions(25), {}, 101, complete, 30},
      {"26 questions", crlf({"26"}) + validQuestions(26), {R::kTooManyQuestions}, 1,
       tooManyQuestions, 3},

      // Lower limits on the counts as read, line count before choice count, and
      // before any text line of the question is read.
      {"line count 0", crlf({"1", "0", "1", "Q", "C"}), {R::kCountError, 1}, 3, countError1,
       19},
      {"line count 0.9", crlf({"1", "0.9", "1", "Q", "C"}), {R::kCountError, 1}, 3,
       countError1, 19},
      {"line count empty", crlf({"1", "", "1", "Q", "C"}), {R::kCountError, 1}, 3,
       countError1, 19},
      {"line count wordy", crlf({"1", "one", "1", "Q", "C"}), {R::kCountError, 1}, 3,
       countError1, 19},
      {"choice count 0, file ends there", crlf({"1", "1"}) + "0", {R::kCountError, 1}, 3,
       countError1, 19},
      {"line count 0 spares an unreadable choice count", crlf({"1", "0", "1E400"}),
       {R::kCountError, 1}, 3, countError1, 19},
      {"count error in question 12", crlf({"12"}) + validQuestions(11) + crlf({"0", "0"}),
       {R::kCountError, 12}, 47, " Error Encountered Validating Question # 12 ", 19},
      {"question 1 holds one line too many", crlf({"2", "1", "1", "T1", "T2", "C1", "1", "1"}),
       {R::kCountError, 2}, 7, " Error Encountered Validating Question # 2 ", 19},

      // Upper limit on text lines, by the rounded value; the text is never read.
      {"5 lines", crlf({"1", "5", "1", "a", "b", "c", "d", "e", "C"}), {}, 9, complete, 30},
      {"5.4 lines", crlf({"1", "5.4", "1", "a", "b", "c", "d", "e", "C"}), {}, 9, complete,
       30},
      {"6 lines", crlf({"1", "6", "1"}), {R::kTooManyLines, 1}, 3, tooManyLines1, 25},
      {"5.6 lines", crlf({"1", "5.6", "1"}), {R::kTooManyLines, 1}, 3, tooManyLines1, 25},
      {"6 lines in question 3", crlf({"3"}) + validQuestions(2) + crlf({"6", "1"}),
       {R::kTooManyLines, 3}, 11, " Too Many Lines in Question # 3 ", 25},
      {"6 lines in question 12", crlf({"12"}) + validQuestions(11) + crlf({"6", "1"}),
       {R::kTooManyLines, 12}, 47, " Too Many Lines in Question # 12 ", 24},

      // Text line length: every byte as read counts.
      {"75 characters", crlf({"1", "1", "1", chars(75), "C"}), {}, 5, complete, 30},
      {"76 characters", crlf({"1", "1", "1", chars(76), "C"}), {R::kLineTooLong, 1, 1}, 4,
       lineTooLong11, 13},
      {"trailing blank counts", crlf({"1", "1", "1", chars(75) + " ", "C"}),
       {R::kLineTooLong, 1, 1}, 4, lineTooLong11, 13},
      {"TAB counts as one", crlf({"1", "1", "1", chars(75) + kTab, "C"}),
       {R::kLineTooLong, 1, 1}, 4, lineTooLong11, 13},
      {"lone LF stays in a 75-byte line", crlf({"1", "1", "1", chars(37) + kLf + chars(37), "C"}),
       {}, 5, complete, 30},
      {"lone LF stays in a 76-byte line", crlf({"1", "1", "1", chars(37) + kLf + chars(38), "C"}),
       {R::kLineTooLong, 1, 1}, 4, lineTooLong11, 13},
      {"empty text and choice", crlf({"1", "1", "1", "", ""}), {}, 5, complete, 30},
      {"line 2 of question 3", crlf({"3"}) + validQuestions(2) + crlf({"2", "1", "ok", chars(76)}),
       {R::kLineTooLong, 3, 2}, 13, " Question # 3  Line # 2  Too Long (Max Characters = 75) ",
       13},
      {"line 4 of question 12",
       crlf({"12"}) + validQuestions(11) + crlf({"4", "1", "a", "b", "c", chars(76)}),
       {R::kLineTooLong, 12, 4}, 51,
       " Question # 12  Line # 4  Too Long (Max Characters = 75) ", 12},

      // Upper limit on choices: tested only once the text lines are read and measured.
      {"14 choices",
       crlf({"1", "1", "14", "Q", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
             "13", "14"}),
       {}, 18, complete, 30},
      {"15 choices after the text", crlf({"1", "2", "15", "a", "b"}), {R::kTooManyChoices, 1},
       5, tooManyChoices1, 18},
      {"15 choices, a long text line first", crlf({"1", "1", "15", chars(76)}),
       {R::kLineTooLong, 1, 1}, 4, lineTooLong11, 13},
      {"15 choices, text line missing", crlf({"1", "1"}) + "15", {}, 3, "", 0,
       err::kInputPastEndOfFile},

      // Choice length.
      {"50 characters", crlf({"1", "1", "1", "Q", chars(50)}), {}, 5, complete, 30},
      {"51 characters", crlf({"1", "1", "1", "Q", chars(51)}), {R::kChoiceTooLong, 1, 0, 1}, 5,
       choiceTooLong11, 11},
      {"choice 7 of question 3",
       crlf({"3"}) + validQuestions(2) +
           crlf({"1", "7", "Q", "1", "2", "3", "4", "5", "6", chars(51)}),
       {R::kChoiceTooLong, 3, 0, 7}, 19,
       " Choice # 7 in Question # 3 is too long (Max 50 characters) ", 11},
      {"choice 11 of question 12",
       crlf({"12"}) + validQuestions(11) +
           crlf({"1", "11", "Q", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", chars(51)}),
       {R::kChoiceTooLong, 12, 0, 11}, 59,
       " Choice # 11 in Question # 12 is too long (Max 50 characters) ", 10},

      // Line ends and the end of the data.
      {"lone CR ends each line", endedBy(kCr, {"1", "1", "1", "Q"}) + "C", {}, 5, complete, 30},
      {"last choice without a line end", crlf({"1", "1", "1", "Q"}) + "C", {}, 5, complete,
       30},
      {"anything after the last question", crlf({"2"}) + validQuestions(2) +
                                                 crlf({"garbage", "0", chars(300)}),
       {}, 9, complete, 30},
      {"Ctrl-Z after the last question", crlf({"1", "1", "1", "Q", "C"}) + kCtrlZ + "junk",
       {}, 5, complete, 30},
      {"Ctrl-Z before the last choice", crlf({"1", "1", "1", "Q"}) + kCtrlZ + crlf({"C"}), {},
       4, "", 0, err::kInputPastEndOfFile},
      {"2 questions declared, 1 held", crlf({"2"}) + validQuestions(1), {}, 5, "", 0,
       err::kInputPastEndOfFile},
      {"empty file", "", {}, 0, "", 0, err::kInputPastEndOfFile},

      // A count that does not fit 16 bits once rounded.
      {"line count 40000", crlf({"1", "40000", "1"}), {}, 3, "", 0, err::kOverflow},
  };

  ScratchDir dir(ScratchDir::kEnter);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("Q.TXT", c.bytes);
    FileTable files;
    files.openForInput("Q.TXT", 1);
    int linesRead = 0;
    const LineSource next = [&] {
      Text line = files.readLine(1);
      ++linesRead;
      return line;
    };
    if (c.fatalCode != 0) {
      EXPECT_TRUE(raisesError(c.fatalCode, [&] { checkQuestionFile(next); }));
    } else {
      const CheckOutcome outcome = checkQuestionFile(next);
      EXPECT_EQ(outcome, c.outcome);
      const Text message = checkMessage(outcome);
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(41 - static_cast<int>(message.size() + 1) / 2, c.column);
    }
    EXPECT_EQ(linesRead, c.linesRead);
    files.closeAll();
  }
}

}  // namespace
}  // namespace kesmaint
