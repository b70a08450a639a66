/*
 * Tests readOptions from tables of cases. Each case is parsed behind a fixed program name.
 * Accepted cases are compared on mode, lock wait, operands, reset kesmer and dry-run flag. Refused
 * cases must throw a UsageError whose line from usageErrorLine matches byte for byte. A last test
 * checks that the help text names every option and keeps each line within 79 characters, and that
 * the version line carries KESMAINT_VERSION.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesmaint {
namespace {

using std::chrono::milliseconds;

// Puts "kesmaint" first as argv[0], so each table lists only what follows the program name.
Options optionsFrom(const std::vector<const char*>& arguments) {
  std::vector<const char*> argv = {"kesmaint"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return readOptions(static_cast<int>(argv.size()), argv.data());
}

// Brackets each argument so that empty ones and leading or trailing spaces stay visible in a
// failure's trace: {"", " -x"} gives "[][ -x]".
std::string joined(const std::vector<const char*>& arguments) {
  std::string text;
  for (const char* argument : arguments) text += std::string("[") + argument + "]";
  return text;
}

// Lines that read: the mode, the lock wait and the operands each one gives.
TEST(ReadOptions, Accepted) {
  struct Case {
    std::vector<const char*> arguments;
    RunMode mode;
    milliseconds lockWait;
    std::vector<std::string> operands;
  };
  // Any case without --lock-wait expects this wait.
  const milliseconds def = kDefaultLockWait;
  // Seconds become milliseconds: ".25" gives 250, "1.005" gives 1005 and "007" gives 7000. "600"
  // and "600.000" both equal kMaxLockWait. Of two --lock-wait options the later one wins, as does
  // the later of two --check.
  const Case cases[] = {
      // No options: every argument is a word of the configuration file's name, as always.
      {{}, RunMode::kMenu, def, {}},
      {{"door.cfg"}, RunMode::kMenu, def, {"door.cfg"}},
      {{"door", "file.cfg"}, RunMode::kMenu, def, {"door", "file.cfg"}},
      {{"", "door.cfg"}, RunMode::kMenu, def, {"", "door.cfg"}},
      {{" -x"}, RunMode::kMenu, def, {" -x"}},
      {{"-"}, RunMode::kMenu, def, {"-"}},
      // Options end at the first name: what follows is part of it.
      {{"door", "--help"}, RunMode::kMenu, def, {"door", "--help"}},
      // "--" ends the options, so a name may start with '-'.
      {{"--", "-door.cfg"}, RunMode::kMenu, def, {"-door.cfg"}},
      {{"--", "--"}, RunMode::kMenu, def, {"--"}},
      {{"--"}, RunMode::kMenu, def, {}},
      // The lock wait, in either form, in decimal seconds.
      {{"--lock-wait", "0", "door.cfg"}, RunMode::kMenu, milliseconds(0), {"door.cfg"}},
      {{"--lock-wait=0.5", "door.cfg"}, RunMode::kMenu, milliseconds(500), {"door.cfg"}},
      {{"--lock-wait=2"}, RunMode::kMenu, milliseconds(2000), {}},
      {{"--lock-wait=.25"}, RunMode::kMenu, milliseconds(250), {}},
      {{"--lock-wait=1.005"}, RunMode::kMenu, milliseconds(1005), {}},
      {{"--lock-wait=007"}, RunMode::kMenu, milliseconds(7000), {}},
      {{"--lock-wait=600"}, RunMode::kMenu, kMaxLockWait, {}},
      {{"--lock-wait=600.000"}, RunMode::kMenu, kMaxLockWait, {}},
      {{"--lock-wait=1", "--lock-wait=3"}, RunMode::kMenu, milliseconds(3000), {}},
      // The modes.
      {{"--check", "a.q", "b.q"}, RunMode::kCheck, def, {"a.q", "b.q"}},
      {{"--check", "--", "-a.q"}, RunMode::kCheck, def, {"-a.q"}},
      {{"--check", "--check", "a.q"}, RunMode::kCheck, def, {"a.q"}},
      {{"--undo", "--lock-wait", "5", "door", "cfg"}, RunMode::kUndo, milliseconds(5000),
       {"door", "cfg"}},
      // Help and the version win over whatever follows, mistakes included.
      {{"--help"}, RunMode::kHelp, def, {}},
      {{"--version"}, RunMode::kVersion, def, {}},
      {{"--check", "--help", "--bogus"}, RunMode::kHelp, def, {}},
      {{"--version", "door.cfg"}, RunMode::kVersion, def, {}},
  };
  for (const Case& c : cases) {
    // The cases have no names, so the bracketed arguments label whatever fails inside the loop.
    SCOPED_TRACE(joined(c.arguments));
    const Options options = optionsFrom(c.arguments);
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.lockWait, c.lockWait);
    EXPECT_EQ(options.operands, c.operands);
  }
}

// Each mistake is refused with a line that names it and points to --help.
TEST(ReadOptions, Refused) {
  struct Case {
    std::vector<const char*> arguments;
    std::string line;
  };
  // An option given with "=value" is named without its value, as "--bogus=1" shows. A lone "--"
  // after --check still leaves it with no question file.
  const Case cases[] = {
      {{"--bogus"}, "kesmaint: unknown option '--bogus'; try 'kesmaint --help'\n"},
      {{"-x", "door.cfg"}, "kesmaint: unknown option '-x'; try 'kesmaint --help'\n"},
      {{"-door.cfg"}, "kesmaint: unknown option '-door.cfg'; try 'kesmaint --help'\n"},
      {{"--hel"}, "kesmaint: unknown option '--hel'; try 'kesmaint --help'\n"},
      {{"--bogus=1"}, "kesmaint: unknown option '--bogus'; try 'kesmaint --help'\n"},
      {{"--help=yes"}, "kesmaint: --help takes no value; try 'kesmaint --help'\n"},
      {{"--check"}, "kesmaint: --check needs at least one question file; try 'kesmaint --help'\n"},
      {{"--check", "--"},
       "kesmaint: --check needs at least one question file; try 'kesmaint --help'\n"},
      {{"--check", "--undo", "door"},
       "kesmaint: --check and --undo cannot be used together; try 'kesmaint --help'\n"},
      {{"--lock-wait"}, "kesmaint: --lock-wait needs a value; try 'kesmaint --help'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    // Returning normally is a failure. An exception other than UsageError is not caught here, so
    // gtest fails the test on it.
    try {
      optionsFrom(c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(usageErrorLine(error), c.line);
    }
  }
}

// Lock waits that are not decimal seconds from 0 to 600 with at most three decimals.
TEST(ReadOptions, BadLockWaits) {
  // Each value breaks one rule: a sign, an exponent, hex, a unit, a dot with no digit on one side,
  // a fourth decimal, more than 600, a number too long to hold, a space, or a comma.
  const char* const values[] = {"",    "-1",   "+1",    "1e3", "0x10",  "1s",  ".",
                                "1.",  "0.0001", "600.001", "601", "99999999999999999999",
                                " 1",  "1 ",   "1,5"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const std::string expected =
        std::string("kesmaint: --lock-wait: '") + value +
        "' is not a number of seconds from 0 to 600; try 'kesmaint --help'\n";
    const std::string joinedForm = std::string("--lock-wait=") + value;
    // Each value is tried both as a separate argument followed by a name and joined with '='.
    // joinedForm owns the joined string, so its c_str stays valid through the inner loop.
    const std::vector<const char*> forms[] = {{"--lock-wait", value, "door.cfg"},
                                              {joinedForm.c_str()}};
    for (const std::vector<const char*>& arguments : forms) {
      try {
        optionsFrom(arguments);
        ADD_FAILURE() << "accepted " << joined(arguments);
      } catch (const UsageError& error) {
        EXPECT_EQ(usageErrorLine(error), expected);
      }
    }
  }
}

// --reset's kesmer and --dry-run: what reads, and each mistake's line.
TEST(ReadOptions, ResetAndDryRun) {
  struct Accepted {
    std::vector<const char*> arguments;
    RunMode mode;
    int kesmer;
    bool dryRun;
  };
  // "01" reads as 1, and "ALL" is accepted as well as "all". A run with --undo and no --reset
  // still reports kResetAll. --dry-run may come before or after the mode it goes with.
  const Accepted accepted[] = {
      {{"--reset", "3", "door.cfg"}, RunMode::kReset, 3, false},
      {{"--reset=10", "door.cfg"}, RunMode::kReset, 10, false},
      {{"--reset", "01", "door.cfg"}, RunMode::kReset, 1, false},
      {{"--reset", "all", "--dry-run", "door.cfg"}, RunMode::kReset, kResetAll, true},
      {{"--dry-run", "--reset=ALL", "door.cfg"}, RunMode::kReset, kResetAll, true},
      {{"--dry-run", "--undo", "door.cfg"}, RunMode::kUndo, kResetAll, true},
  };
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(joined(c.arguments));
    const Options options = optionsFrom(c.arguments);
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.resetKesmer, c.kesmer);
    EXPECT_EQ(options.dryRun, c.dryRun);
    // Every accepted case ends with the single operand door.cfg.
    EXPECT_EQ(options.operands, std::vector<std::string>{"door.cfg"});
  }

  struct Refused {
    std::vector<const char*> arguments;
    std::string error;  // the line without "kesmaint: " and the pointer to --help
  };
  // A vector rather than an array, so that the loop below can append the bad kesmer values.
  std::vector<Refused> refused = {
      {{"--reset"}, "--reset needs a value"},
      {{"--dry-run", "door.cfg"}, "--dry-run needs --reset or --undo"},
      {{"--dry-run", "--check", "a.q"}, "--dry-run needs --reset or --undo"},
      {{"--dry-run=yes", "--undo"}, "--dry-run takes no value"},
      {{"--reset", "3", "--undo", "door.cfg"}, "--reset and --undo cannot be used together"},
  };
  // Each bad value gets its own line. "0" and "11" fall outside 1 to 10, "1.0", "+3" and " 3" are
  // not plain digits, and "al" only starts like "all".
  for (const char* value : {"0", "11", "100", "", "x", "3x", "-1", "+3", " 3", "1.0", "al"}) {
    refused.push_back({{"--reset", value, "door.cfg"},
                       std::string("--reset: '") + value +
                           "' is not a kesmer number from 1 to 10 or 'all'"});
  }
  for (const Refused& c : refused) {
    SCOPED_TRACE(joined(c.arguments));
    try {
      optionsFrom(c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      // Rebuilds the full line from the program-name prefix, the case's text and the pointer to
      // --help.
      EXPECT_EQ(usageErrorLine(error), "kesmaint: " + c.error + "; try 'kesmaint --help'\n");
    }
  }
}

// The help lists every option and the exit codes of --check; the version is the project's.
TEST(ReadOptions, HelpAndVersionTexts) {
  const std::string help = helpText();
  // Each part need only appear somewhere in the help. "  --  " stands for the end-of-options
  // marker listed on its own.
  for (const char* part : {"Usage: kesmaint [OPTION]... CONFIGURATION-FILE\n", "--check",
                           "--undo", "--reset KESMER", "--dry-run", "--lock-wait SECONDS",
                           "--help", "--version", "  --  ", "exits 0", "0 3 1 * * "}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  std::size_t start = 0;
  // start is the first byte of a line and end is its newline. The next line begins one past that
  // newline.
  for (std::size_t end = help.find('\n'); end != std::string::npos;
       start = end + 1, end = help.find('\n', start)) {
    // The length counts the line without its newline, so a line of exactly 79 characters passes.
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
  // The version line is the program name, a space, KESMAINT_VERSION and a newline.
  EXPECT_EQ(versionText(), std::string("kesmaint ") + KESMAINT_VERSION + "\n");
}

}  // namespace
}  // namespace kesmaint
