// The resets from the command line, as a crontab or a board's nightly event runs
// them: no terminal, plain lines on standard output, the door's files left as the
// menu's choices 2 and 3 leave them, and dry runs that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/tmux_testutil.h"
#include "tests/support/door_files.h"

namespace kesmaint::e2e {
namespace {

constexpr const char* kBusy =
    "Another kesmaint is resetting or undoing in this door directory: nothing was changed.";

std::string lines(const std::vector<std::string>& said) {
  std::string text;
  for (const std::string& line : said) text += line + "\n";
  return text;
}

// True when the output ends with the fatal report of `error`, which stands on a line
// of its own after a blank one, in CR LF, as wherever the program reports.
bool endsWithReport(const std::string& output, const std::string& error) {
  const std::string lineEnd = "\r\n";
  if (output.size() < 2 * lineEnd.size() || !output.ends_with(lineEnd)) return false;
  const std::size_t start = output.rfind(lineEnd, output.size() - lineEnd.size() - 1);
  if (start == std::string::npos) return false;
  const std::size_t from = start + lineEnd.size();
  return isReportLine(output.substr(from, output.size() - lineEnd.size() - from), error);
}

// The sample of the undo's tests: marks of kesmer 2 in one of three users and 18
// marks in all, a torn tail, totals for every kesmer, comments of kesmers 2, 1, 2.
void writeDoor(const ScratchDir& dir, bool withRecords) {
  dir.write("DOOR.CFG", "");
  dir.write("KESMER.MNU", "Pets,P1\r\nTravel,T1\r\n");
  if (!withRecords) return;
  dir.write("KESMER.USR", userRecord("X12X34X56X", 1) + userRecord("  XXXXXXXX", 2) +
                              userRecord("          ", 3) + patternBytes(86, 4));
  dir.write("KEsmer.ToT", patternBytes(kTotalsLength, 5));
  dir.write("KESMER.CMT", commentRecord(2, 6) + commentRecord(1, 7) + commentRecord(2, 8));
}

// Every file of the two doors alike, byte for byte. The journals name each door's
// own directory and files by inode, so they are compared by length; that they undo
// the reset is shown on their own.
void expectSameDoor(const ScratchDir& actual, const ScratchDir& expected) {
  ASSERT_EQ(actual.names(), expected.names());
  for (const std::string& name : expected.names()) {
    SCOPED_TRACE(name);
    if (name == "KESMAINT.UND") {
      EXPECT_EQ(actual.read(name).size(), expected.read(name).size());
    } else {
      EXPECT_TRUE(sameBytes(actual.read(name), expected.read(name)));
    }
  }
}

using Contents = std::map<std::string, std::string>;

Contents contentsOf(const ScratchDir& dir) {
  Contents contents;
  for (const std::string& name : dir.names()) contents[name] = dir.read(name);
  return contents;
}

// Every file of `before` still there with the same bytes.
void expectFilesAsBefore(const ScratchDir& dir, const Contents& before) {
  for (const auto& [name, bytes] : before) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(dir.exists(name));
    EXPECT_TRUE(sameBytes(dir.read(name), bytes));
  }
}

std::vector<std::string> namesOf(const Contents& contents, const std::string& added = "") {
  std::vector<std::string> names;
  for (const auto& entry : contents) names.push_back(entry.first);
  if (!added.empty()) names.push_back(added);
  std::sort(names.begin(), names.end());
  return names;
}

// On two copies of a door: the menu's reset on one; on the other a dry run, which
// changes no byte and creates nothing but the lock file, then the command's reset,
// which says the dry run's numbers and leaves the files as the menu does. The undo's
// dry run and the undo name the same numbers, and the undo puts the door back.
TEST(ResetCommand, DoesWhatTheMenuDoesAndItsDryRunChangesNothing) {
  struct Case {
    const char* kesmer;
    bool withRecords;
    const char* menuKeys;
    std::string which;  // "kesmer 2", "all kesmers"
    std::string marks;  // "M in N"
    std::string totals;
    std::string comments;
  };
  const Case cases[] = {
      {"2", true, "2\r\n2\r\n\r\nX\r\n", "kesmer 2", "1 in 1", "2", "2"},
      {"all", true, "3\r\nX\r\n", "all kesmers", "18 in 2", "1, 2, 3, 4, 5, 6, 7, 8, 9, 10",
       "3"},
      // No record files: the reset creates the user and totals files, the dry run none.
      {"ALL", false, "3\r\nX\r\n", "all kesmers", "0 in 0", "none", "0"},
      {"1", false, "2\r\n1\r\n\r\nX\r\n", "kesmer 1", "0 in 0", "none", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kesmer);
    ScratchDir byMenu;
    ScratchDir byCommand;
    writeDoor(byMenu, c.withRecords);
    writeDoor(byCommand, c.withRecords);
    const Contents before = contentsOf(byCommand);
    ASSERT_EQ(runRedirected(byMenu.path(), {"DOOR.CFG"}, c.menuKeys).exitCode, 0);

    const RedirectedRun dryRun =
        runRedirected(byCommand.path(), {"--dry-run", "--reset", c.kesmer, "DOOR.CFG"}, "");
    EXPECT_EQ(dryRun.exitCode, 0);
    EXPECT_EQ(dryRun.output,
              lines({"Dry run of the reset of " + c.which + ": nothing is changed.",
                     "Marks to clear: " + c.marks + " user records.",
                     "Totals to clear for kesmers: " + c.totals + ".",
                     "Comments to remove: " + c.comments + "."}));
    EXPECT_EQ(dryRun.errors, "");
    EXPECT_EQ(byCommand.names(), namesOf(before, "KESMAINT.LCK"));
    expectFilesAsBefore(byCommand, before);

    const RedirectedRun reset =
        runRedirected(byCommand.path(), {"--reset", c.kesmer, "DOOR.CFG"}, "");
    EXPECT_EQ(reset.exitCode, 0);
    EXPECT_EQ(reset.output, lines({"Resetting " + c.which + ".",
                                   "Marks cleared: " + c.marks + " user records.",
                                   "Totals cleared for kesmers: " + c.totals + ".",
                                   "Comments removed: " + c.comments + "."}));
    EXPECT_EQ(reset.errors, "");
    expectSameDoor(byCommand, byMenu);

    // The undo's dry run names what the reset cleared and changes nothing; the undo
    // puts it back.
    const Contents afterReset = contentsOf(byCommand);
    const RedirectedRun dryUndo =
        runRedirected(byCommand.path(), {"--dry-run", "--undo", "DOOR.CFG"}, "");
    EXPECT_EQ(dryUndo.exitCode, 0);
    EXPECT_EQ(dryUndo.output,
              lines({"Dry run of the undo of the reset of " + c.which + ": nothing is changed.",
                     "Marks to restore: " + c.marks + " user records.",
                     "Totals to restore for kesmers: " + c.totals + ".",
                     "Comments to restore: " + c.comments + "."}));
    EXPECT_EQ(byCommand.names(), namesOf(afterReset));
    expectFilesAsBefore(byCommand, afterReset);

    const RedirectedRun undo = runRedirected(byCommand.path(), {"--undo", "DOOR.CFG"}, "");
    EXPECT_EQ(undo.exitCode, 0);
    EXPECT_EQ(undo.output, lines({"Undoing the reset of " + c.which + ".",
                                  "Marks restored: " + c.marks + " user records.",
                                  "Totals restored for kesmers: " + c.totals + ".",
                                  "Comments restored: " + c.comments + "."}));
    expectFilesAsBefore(byCommand, before);
  }
}

// A kesmer the picker would not take: one line on standard error, exit 2, and the
// door directory as it was, the lock file not even made. The menu file's faults are
// fatal, reported as the undo reports them; a reset of all reads no menu file.
TEST(ResetCommand, RefusesAKesmerThePickerWouldNotTake) {
  struct Case {
    const char* name;
    const char* menu;  // nullptr: none
    std::vector<std::string> arguments;
    int exitCode;
    std::string errors;
    std::string report = "";  // the fatal report's error, when there is one
  };
  const std::string eleven = [] {
    std::string menu;
    for (int k = 1; k <= 11; ++k) menu += "K" + std::to_string(k) + ",F\r\n";
    return menu;
  }();
  const std::string help = "; try 'kesmaint --help'\n";
  const std::string notANumber = "' is not a kesmer number from 1 to 10 or 'all'" + help;
  const Case cases[] = {
      {"past the menu", "Pets,P1\r\nTravel,T1\r\n", {"--reset", "3", "DOOR.CFG"}, 2,
       "kesmaint: --reset: kesmer 3 is not in KESMER.MNU, which lists 1 to 2: nothing was "
       "changed\n"},
      {"one entry", "Pets,P1\r\n", {"--dry-run", "--reset", "2", "DOOR.CFG"}, 2,
       "kesmaint: --reset: kesmer 2 is not in KESMER.MNU, which lists kesmer 1 only: nothing "
       "was changed\n"},
      {"empty menu", "", {"--reset", "1", "DOOR.CFG"}, 2,
       "kesmaint: --reset: KESMER.MNU lists no kesmer: nothing was changed\n"},
      {"zero", eleven.c_str(), {"--reset", "0", "DOOR.CFG"}, 2, "kesmaint: --reset: '0" + notANumber},
      {"eleven listed", eleven.c_str(), {"--reset", "11", "DOOR.CFG"}, 2,
       "kesmaint: --reset: '11" + notANumber},
      {"not a number", eleven.c_str(), {"--reset", "Pets", "DOOR.CFG"}, 2,
       "kesmaint: --reset: 'Pets" + notANumber},
      {"no menu file", nullptr, {"--reset", "1", "DOOR.CFG"}, 255, "", "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    writeDoor(dir, true);
    if (c.menu == nullptr) {
      std::filesystem::remove(dir.path() / "KESMER.MNU");
    } else {
      dir.write("KESMER.MNU", c.menu);
    }
    const Contents before = contentsOf(dir);
    const RedirectedRun run = runRedirected(dir.path(), c.arguments, "");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.errors, c.errors);
    if (c.report.empty()) {
      EXPECT_EQ(run.output, "");
    } else {
      EXPECT_EQ(run.output.rfind("\r\n", 0), 0u) << run.output;
      EXPECT_TRUE(endsWithReport(run.output, c.report)) << run.output;
    }
    EXPECT_EQ(dir.names(), namesOf(before));
    expectFilesAsBefore(dir, before);
  }

  ScratchDir noMenu;
  writeDoor(noMenu, true);
  std::filesystem::remove(noMenu.path() / "KESMER.MNU");
  EXPECT_EQ(runRedirected(noMenu.path(), {"--reset", "all", "DOOR.CFG"}, "").exitCode, 0);
}

// Another run holds the door directory: the reset and the dry runs say so at once
// with --lock-wait 0 and end with 1. Then the door holds a user record: the reset
// stops with the usual report, exit 255, the records before it done; the undo puts
// them back.
TEST(ResetCommand, HeldLocksStopItAndTheUndoPutsBackWhatItDid) {
  ScratchDir dir;
  writeDoor(dir, true);
  dir.write("KESMAINT.LCK", "");
  const Contents before = contentsOf(dir);
  {
    LockHolder other(dir.path() / "KESMAINT.LCK", 0, 1);
    ASSERT_TRUE(other.holding());
    const std::vector<std::string> argumentLists[] = {
        {"--lock-wait", "0", "--reset", "2", "DOOR.CFG"},
        {"--lock-wait", "0", "--dry-run", "--reset", "all", "DOOR.CFG"},
        {"--lock-wait", "0", "--dry-run", "--undo", "DOOR.CFG"},
    };
    for (const std::vector<std::string>& arguments : argumentLists) {
      SCOPED_TRACE(arguments[3] + " " + arguments[4]);
      const RedirectedRun run = runRedirected(dir.path(), arguments, "");
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.output, std::string(kBusy) + "\n");
      EXPECT_EQ(run.errors, "");
    }
    EXPECT_EQ(dir.names(), namesOf(before));
    expectFilesAsBefore(dir, before);
  }

  const std::string users = before.at("KESMER.USR");
  auto door = std::make_unique<LockHolder>(dir.path() / "KESMER.USR", kUserLength, kUserLength);
  ASSERT_TRUE(door->holding());
  const RedirectedRun run =
      runRedirected(dir.path(), {"--lock-wait", "0", "--reset", "all", "DOOR.CFG"}, "");
  EXPECT_EQ(run.exitCode, 255);
  const std::string heading = "Resetting all kesmers.\n";
  ASSERT_EQ(run.output.substr(0, heading.size()), heading);
  EXPECT_EQ(run.output.find("\r\n"), heading.size()) << run.output;
  EXPECT_TRUE(endsWithReport(run.output, "Permission denied")) << run.output;
  EXPECT_TRUE(sameBytes(dir.read("KESMER.USR"), withMarksBlanked(users.substr(0, kUserLength), 0) +
                                                    users.substr(kUserLength)));
  door.reset();

  const RedirectedRun undo = runRedirected(dir.path(), {"--undo", "DOOR.CFG"}, "");
  EXPECT_EQ(undo.exitCode, 0);
  EXPECT_EQ(undo.output.substr(0, undo.output.find('\n')), "Undoing the reset of all kesmers.");
  expectFilesAsBefore(dir, before);
}

}  // namespace
}  // namespace kesmaint::e2e
