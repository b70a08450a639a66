/*
 * Gives question-file tests a scratch directory: the constructor makes a unique temporary
 * directory and enters it, write stores exact bytes there, and the destructor returns to the
 * earlier directory and removes the scratch tree.
 */
#include "validate/validate_testutil.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kesmaint {

// previous_ is taken in the initializer, before the switch, so the destructor can go back to it.
QuestionFileDir::QuestionFileDir() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kesvalXXXXXX").string();
  // mkdtemp fills in the Xs in place, hence the writable string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  std::filesystem::current_path(dir_);
}

QuestionFileDir::~QuestionFileDir() {
  // Errors are ignored here, so the destructor never throws.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

void QuestionFileDir::write(std::string_view name, std::string_view bytes) const {
  // Binary mode keeps CR, LF and Ctrl-Z bytes exactly as given.
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write question file");
}

// kNames is indexed by the result's integer value, so its order must follow CheckResult's.
void PrintTo(const CheckOutcome& outcome, std::ostream* os) {
  static constexpr const char* kNames[] = {
      "complete",        "too many questions", "count error",     "too many lines",
      "line too long",   "too many choices",   "choice too long",
  };
  *os << kNames[static_cast<int>(outcome.result)] << " q" << outcome.question << " j"
      << outcome.line << " k" << outcome.choice;
}

}  // namespace kesmaint
