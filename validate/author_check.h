// The check for question-file authors: every fault of a file as a line an editor or
// a build can jump to, "NAME:LINE: message", with the file's own line number and the
// message the validation screen would show.
//
// It reads on past a text line or choice that is too long, since the file's layout
// is still known, and stops at the first fault that leaves the lines after it without
// a known place (a count out of its limits, a count that is no number, a count that
// overflows), saying so in a line of its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "validate/question_checker.h"

namespace kesmaint {

// The validation screen's words for a file that is not there, without the framing
// blanks.
std::string missingFileMessage();

class AuthorCheck {
 public:
  explicit AuthorCheck(std::string fileName) : fileName_(std::move(fileName)) {}

  // Walks the whole file. A failure raised on the way (the file ends early, a count
  // overflows, a line is read that no text can hold) passes through; hand its key to
  // failedWith.
  void run(const LineSource& nextLine);

  // Adds the lines for a failure that ended run(), placed where the walk stood. False
  // when the failure is not the file's content but its reading (the disk, the
  // permissions), which adds no line.
  bool failedWith(std::uint16_t errorKey);

  // The fault lines so far, each ending in a line end.
  const std::vector<std::string>& lines() const { return lines_; }
  bool clean() const { return lines_.empty(); }
  // Whether a line read held an LF: a file saved with LF line ends alone, which the
  // door reads as one long line, where the faults found say little.
  bool lineFeedInText() const { return lineFeedInText_; }

 private:
  void addLine(int fileLine, const std::string& message);
  void addStopLine(int fileLine);

  std::string fileName_;
  CheckPlace place_;
  std::vector<std::string> lines_;
  bool lineFeedInText_ = false;
};

}  // namespace kesmaint
