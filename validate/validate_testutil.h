// Test support for the validator: a scratch directory holding question files.
#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

#include "validate/question_checker.h"

namespace kesmaint {

// A fresh directory made the current one for the life of the object, so that tests
// open question files by short plain names, the way the operator types them.
// The previous current directory is restored and the scratch one removed at the end.
class QuestionFileDir {
 public:
  QuestionFileDir();
  ~QuestionFileDir();
  QuestionFileDir(const QuestionFileDir&) = delete;
  QuestionFileDir& operator=(const QuestionFileDir&) = delete;

  // Creates or replaces `name` with exactly `bytes`.
  void write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

// So that failed comparisons show the outcome readably.
void PrintTo(const CheckOutcome& outcome, std::ostream* os);

}  // namespace kesmaint
