/*
 * Parses the command line against one table of options and builds the --help text from the same
 * table. readOptions goes through the arguments from left to right. For each one it looks up the
 * name before any '=', passes a value to applyValue and records a mode through setMode, which
 * refuses a second, different mode. It stops at "--" or at the first argument that is not an
 * option, and keeps the rest as operands. Checks that need the whole line, such as --check needing
 * files, run only after that loop.
 */
#include "shell/options.h"

#include <cstddef>
#include <optional>

#include "common/text.h"
#include "files/door_records.h"
#include "shell/main_menu.h"

namespace kesmaint {

namespace {

constexpr std::string_view kProgramName = "kesmaint";
constexpr std::string_view kEndOfOptions = "--";
// These names are both rows of the table and values compared by name later, so each spelling lives
// in one place.
constexpr std::string_view kResetOption = "--reset";
constexpr std::string_view kDryRunOption = "--dry-run";
constexpr std::string_view kResetAllValue = "all";

// A non-empty valueName is what marks an option as taking a value, and each '\n' in help is where
// helpText starts a new line.
struct OptionEntry {
  std::string_view name;
  std::string_view valueName;  // the value it takes, shown in --help; empty: none
  std::optional<RunMode> mode;  // the mode the option asks for, if any
  std::string_view help;
  constexpr bool takesValue() const { return !valueName.empty(); }
};

// Every option the program knows; --help is printed from this table.
constexpr OptionEntry kOptions[] = {
    {"--check", "", RunMode::kCheck,
     "list every fault of each question file"},
    {"--undo", "", RunMode::kUndo,
     "undo the last reset of the door's kesmers"},
    {kResetOption, "KESMER", RunMode::kReset,
     "reset kesmer KESMER (a number KESMER.MNU\n"
     "lists, 1 to 10) or 'all' for all users, as\n"
     "menu choices 2 and 3 do, with no screen"},
    {kDryRunOption, "", std::nullopt,
     "with --reset or --undo: say what it would\n"
     "change, and change nothing"},
    {"--lock-wait", "SECONDS", std::nullopt,
     "wait for a record lock held by another node\n"
     "up to SECONDS (0 to 600, default 1)"},
    {"--help", "", RunMode::kHelp, "show this help and exit"},
    {"--version", "", RunMode::kVersion, "show the version and exit"},
};

// The name must match exactly, dashes and letter case included; a prefix such as "--res" is an
// unknown option.
const OptionEntry* findOption(std::string_view name) {
  for (const OptionEntry& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal seconds with one to three decimals or none ("0", "0.5", "2", ".25"):
// nothing finer than a millisecond, no sign, no exponent, nothing after the number.
std::optional<std::chrono::milliseconds> millisecondsFromSeconds(std::string_view text) {
  constexpr int kDecimals = 3;
  std::int64_t millis = 0;
  std::size_t i = 0;
  bool anyDigit = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    // Each whole digit multiplies the seconds read so far by ten and adds the digit as 1000
    // milliseconds. The limit check after each digit stops a long run of digits before it can
    // overflow.
    millis = millis * 10 + (text[i] - '0') * std::int64_t{1000};
    if (millis > kMaxLockWait.count()) return std::nullopt;
    anyDigit = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    int decimals = 0;
    std::int64_t unit = 100;
    // The decimals weigh 100, 10 and 1 millisecond in turn, and a fourth decimal is refused, not
    // rounded. Example: "2.25" gives 2000 + 200 + 50 = 2250.
    for (; i < text.size() && isDigit(text[i]); ++i, ++decimals) {
      if (decimals == kDecimals) return std::nullopt;
      millis += (text[i] - '0') * unit;
      unit /= 10;
    }
    if (decimals == 0) return std::nullopt;  // "1." is more likely a slip than a whole second
    anyDigit = true;
  }
  // This check catches a fraction that goes over the limit: "600.5" gives 600500, which is more
  // than 600000. A lone "." never gets here, because it has no decimals.
  if (!anyDigit || i != text.size() || millis > kMaxLockWait.count()) return std::nullopt;
  return std::chrono::milliseconds(millis);
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Naming the same mode twice is allowed. modeOption keeps the name of the latest option that set
// the mode, so a conflict names both options.
void setMode(Options& options, RunMode mode, std::string_view name,
             std::string_view& modeOption) {
  if (!modeOption.empty() && options.mode != mode) {
    throw UsageError(std::string(modeOption) + " and " + std::string(name) +
                     " cannot be used together");
  }
  options.mode = mode;
  modeOption = name;
}

// 1 to 10 in decimal digits, or "all" in any letter case.
std::optional<int> kesmerFromText(std::string_view text) {
  // "all" is tested first and in any letter case, so "ALL" also gives kResetAll. Digits follow:
  // "010" is refused for its length, and "0" or "00" fail the range check.
  if (upperCase(text) == upperCase(kResetAllValue)) return kResetAll;
  constexpr std::size_t kMostDigits = 2;
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kKesmerSlots) return std::nullopt;
  return n;
}

// Only --reset and --lock-wait take values in the table, so every value that is not for --reset is
// read as seconds.
void applyValue(Options& options, const OptionEntry& option, std::string_view value) {
  if (option.name == kResetOption) {
    const auto kesmer = kesmerFromText(value);
    if (!kesmer) {
      throw UsageError(std::string(option.name) + ": " + quoted(value) +
                       " is not a kesmer number from 1 to 10 or " + quoted(kResetAllValue));
    }
    options.resetKesmer = *kesmer;
    return;
  }
  const auto wait = millisecondsFromSeconds(value);
  if (!wait) {
    throw UsageError(std::string(option.name) + ": " + quoted(value) +
                     " is not a number of seconds from 0 to 600");
  }
  options.lockWait = *wait;
}

}  // namespace

Options readOptions(int argc, const char* const* argv) {
  Options options;
  std::string_view modeOption;  // the option that set the mode, for a conflict's message
  // i is declared outside the loop so that the operands start where the options stopped.
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == kEndOfOptions) {
      // "--" itself is skipped, so the next argument becomes the first operand, even one that
      // starts with '-'.
      ++i;
      break;
    }
    // A lone "-" is a name, as it is to every other command; so is anything not
    // starting with '-', the empty argument and one starting with a blank included.
    if (argument.size() < 2 || argument[0] != '-') break;

    // Example: "--lock-wait=5" gives the name "--lock-wait" and the value "5"; without '=' the
    // name is the whole argument.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const OptionEntry* option = findOption(name);
    if (option == nullptr) throw UsageError("unknown option " + quoted(name));

    if (option->takesValue()) {
      if (equals != std::string_view::npos) {
        applyValue(options, *option, argument.substr(equals + 1));
      } else if (i + 1 < argc) {
        // The next argument is taken as the value even when it looks like an option: "--lock-wait
        // --reset" reports '--reset' as a bad number of seconds.
        applyValue(options, *option, argv[++i]);
      } else {
        throw UsageError(std::string(name) + " needs a value");
      }
    } else if (equals != std::string_view::npos) {
      throw UsageError(std::string(name) + " takes no value");
    }
    // Asked for help or the version: nothing else on the line matters.
    if (option->mode == RunMode::kHelp || option->mode == RunMode::kVersion) {
      // A fresh Options drops any mode, kesmer or dry run set earlier and keeps only lockWait. A
      // mistake after --help is never read, but one before it has already raised.
      Options asked;
      asked.mode = *option->mode;
      asked.lockWait = options.lockWait;
      return asked;
    }
    if (option->mode) setMode(options, *option->mode, name, modeOption);
    // --dry-run sets no mode, so it may come before or after --reset; whether it is allowed is
    // checked only after the loop.
    if (name == kDryRunOption) options.dryRun = true;
  }
  // Every argument left over is an operand, even one that looks like an option.
  for (; i < argc; ++i) options.operands.emplace_back(argv[i]);
  if (options.mode == RunMode::kCheck && options.operands.empty()) {
    throw UsageError("--check needs at least one question file");
  }
  if (options.dryRun && options.mode != RunMode::kReset && options.mode != RunMode::kUndo) {
    throw UsageError(std::string(kDryRunOption) + " needs --reset or --undo");
  }
  return options;
}

std::string helpText() {
  std::string text;
  text += "Usage: kesmaint [OPTION]... CONFIGURATION-FILE\n";
  text += "       kesmaint --check QUESTION-FILE...\n";
  text += "       kesmaint --reset KESMER|all [--dry-run] CONFIGURATION-FILE\n";
  text += "       kesmaint --undo [--dry-run] CONFIGURATION-FILE\n";
  text += "\n";
  text += "The operator's maintenance program for the kesmer door: validates question\n";
  text += "files and resets kesmers in the door's record files.\n";
  text += "\n";
  text += "Options:\n";
  // resize pads the name and value to column 24, and would cut any left part that is longer. "
  // --lock-wait SECONDS", the longest, is 21 characters.
  constexpr std::size_t kHelpColumn = 24;
  for (const OptionEntry& option : kOptions) {
    std::string left = "  " + std::string(option.name);
    if (option.takesValue()) left += " " + std::string(option.valueName);
    left.resize(kHelpColumn, ' ');
    // A help text runs on over several lines, each indented to the column.
    std::string_view help = option.help;
    for (std::size_t end = help.find('\n'); end != std::string_view::npos;
         end = help.find('\n')) {
      text += left + std::string(help.substr(0, end)) + "\n";
      // Only the first line of a help text carries the option's name; the lines after it start
      // with blanks.
      left.assign(kHelpColumn, ' ');
      help.remove_prefix(end + 1);
    }
    text += left + std::string(help) + "\n";
  }
  // "--" is not in the table, so its lines are written here, aligned by hand with column 24.
  text += "  --                    end of options: a configuration file's name follows,\n";
  text += "                        even one that starts with '-'\n";
  text += "\n";
  text += "--check writes FILE:LINE: message for each fault and exits 0 when every file is\n";
  text += "clean, 1 when any has a fault, 2 when a file cannot be read.\n";
  text += "\n";
  text += "--reset and --undo, run in the door directory, write what they do on standard\n";
  text += "output and exit 0 when done (a dry run too); 1 when they changed nothing as\n";
  text += "another kesmaint is at work in the door directory, there is nothing to undo or\n";
  text += "no configuration file; 2 for a kesmer KESMER.MNU does not list; 255 on a file\n";
  text += "error. Kesmer 3 cleared at 03:00 on the first of every month from a crontab,\n";
  text += "and every kesmer from a line of the board's nightly event:\n";
  text += "  0 3 1 * * cd /bbs/door && kesmaint --reset 3 DOOR.CFG >>reset.log 2>&1\n";
  text += "  cd /bbs/door && kesmaint --lock-wait 30 --reset all DOOR.CFG >>reset.log 2>&1\n";
  return text;
}

std::string versionText() {
  return std::string(kProgramName) + " " + std::string(kVersionText) + "\n";
}

// Example: "unknown option '--foo'" becomes "kesmaint: unknown option '--foo'; try 'kesmaint
// --help'".
std::string usageErrorLine(const UsageError& error) {
  return std::string(kProgramName) + ": " + error.what() + "; try '" + std::string(kProgramName) +
         " --help'\n";
}

}  // namespace kesmaint
