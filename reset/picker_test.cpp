#include "reset/picker.h"

#include <gtest/gtest.h>

#include "common/fatal_error.h"
#include "common/text.h"
#include "reset/reset_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint {
namespace {

using reset_testing::expectCells;

void writeMenu(std::string_view text) {
  writeFile("KESMER.MNU", text);
}

// One row as it stands, trailing blanks dropped.
std::string shownRow(const Screen& screen, int row) {
  std::string text = screen.rowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class KesmerPicker : public ::testing::Test {
 protected:
  ScratchDir dir_{ScratchDir::kEnter};
  FileTable files_;
};

// The title bar, the list from row 3 in 14 on 0, and the prompt on row 15.
TEST_F(KesmerPicker, ListsTheEntriesAndAsks) {
  writeMenu("Pets,X1\r\nTravel,X2\r\n");
  ScriptedBackend keys("2\r");
  Console console(keys);

  EXPECT_EQ(pickKesmer(console, files_), 2);

  const Screen& screen = console.screen();
  expectCells(screen, 1, 31, " KESMER MAINTENANCE ", 15, 1);
  expectCells(screen, 3, 1, "( 1) Pets", 14, 0);
  expectCells(screen, 4, 1, "( 2) Travel", 14, 0);
  expectCells(screen, 15, 1, " Clear Kesmer #: 2", 7, 0);
  EXPECT_EQ(shownRow(screen, 2), "");
  EXPECT_EQ(shownRow(screen, 5), "");
  files_.openForInput("KESMER.MNU", 1);  // the menu file was closed
}

// Typed answers through the shared number rule: a number from 1 to the entry
// count is taken, anything else starts the screen over, cleared and listed anew.
TEST_F(KesmerPicker, Answers) {
  writeMenu("Pets,X1\r\nTravel,X2\r\n");
  struct Case {
    const char* typed;
    bool refused;
  };
  const Case cases[] = {
      // taken at once: the number 2, after rounding or leading blanks
      {"2", false},
      {"2.4", false},
      {"2.5", false},
      {" 2", false},
      // out of range or no number: a fresh pass, where the 1 typed next is taken
      {"0", true},
      {"3", true},
      {"-1", true},
      {"", true},
      {"abc", true},
      {"0.5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ScriptedBackend keys(std::string(c.typed) + "\r1\r");
    Console console(keys);
    EXPECT_EQ(pickKesmer(console, files_), c.refused ? 1 : 2);
    EXPECT_EQ(keys.keysLeft(), c.refused ? 0u : 2u);
    if (c.refused) {
      // The screen was cleared for the new pass: nothing of the refused answer stays.
      EXPECT_EQ(shownRow(console.screen(), 15), " Clear Kesmer #: 1");
    }
  }
}

// More entries than the door's ten kesmers: all are listed, the number
// widening to two digits from 10 on, but only 1 to 10 can be chosen.
TEST_F(KesmerPicker, LongMenuListsAllButRefusesPastTen) {
  std::string menu;
  for (int k = 1; k <= 11; ++k) menu += "Kesmer" + std::to_string(k) + ",F\r\n";
  writeMenu(menu);
  ScriptedBackend keys("11\r10\r");
  Console console(keys);

  EXPECT_EQ(pickKesmer(console, files_), 10);

  EXPECT_EQ(keys.keysLeft(), 0u);
  const Screen& screen = console.screen();
  EXPECT_EQ(shownRow(screen, 11), "( 9) Kesmer9");
  EXPECT_EQ(shownRow(screen, 12), "(10) Kesmer10");
  EXPECT_EQ(shownRow(screen, 13), "(11) Kesmer11");
}

// Faults of the menu file come up from the file layer as fatal errors.
TEST_F(KesmerPicker, MenuFileFaults) {
  struct Case {
    const char* name;
    const char* menu;  // nullptr: no menu file
    int error;
  };
  const Case cases[] = {
      {"missing", nullptr, err::kFileNotFound},
      {"single field", "Pets,X1\r\nTravel\r\n", err::kInputPastEndOfFile},
      {"blank line after the last", "Pets,X1\r\n\r\n", err::kInputPastEndOfFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir{ScratchDir::kEnter};
    FileTable files;  // works in the directory it was made in
    if (c.menu != nullptr) writeMenu(c.menu);
    ScriptedBackend keys("1\r");
    Console console(keys);
    EXPECT_TRUE(raisesError(c.error, [&] { pickKesmer(console, files); }));
  }
}

// Without a screen the menu file is read as the picker reads it: the number of
// entries, at most ten, and the same faults.
TEST_F(KesmerPicker, PickableKesmersWithoutAScreen) {
  std::string eleven;
  for (int k = 1; k <= 11; ++k) eleven += "Kesmer" + std::to_string(k) + ",F\r\n";
  struct Case {
    std::string menu;
    int pickable;
  };
  const Case cases[] = {
      {"Pets,X1\r\nTravel,X2\r\n", 2},
      {eleven, 10},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    writeMenu(c.menu);
    EXPECT_EQ(pickableKesmers(files_), c.pickable);
  }
  writeMenu("Pets,X1\r\nTravel\r\n");
  EXPECT_TRUE(raisesError(err::kInputPastEndOfFile, [&] { pickableKesmers(files_); }));
}

}  // namespace
}  // namespace kesmaint
