#include "reset/picker.h"

#include <algorithm>
#include <functional>
#include <string>

#include "console/colours.h"
#include "files/door_records.h"

namespace kesmaint {
namespace {

constexpr int kMenuFile = 1;
constexpr int kFirstListRow = 3;  // entry k goes on row k + 2
constexpr int kPromptRow = 15;

// Reads the menu file's entries in order, handing each one's kesmer number and
// title to `entry`; returns how many there were.
int readMenuEntries(FileTable& files, const std::function<void(int, const Text&)>& entry) {
  int entryCount = 0;
  files.openForInput(kMenuFileName, kMenuFile);
  while (!files.atEnd(kMenuFile)) {
    Text title = files.readField(kMenuFile);
    files.readField(kMenuFile);  // the second field is the door's
    entry(++entryCount, title);
  }
  files.closeAll();
  return entryCount;
}

// The door's records hold ten kesmers: entries past the tenth are listed but
// cannot be chosen.
int pickableOf(int entryCount) { return std::min(entryCount, kKesmerSlots); }

// Lists every entry of the menu file; returns how many there were.
//
// Entries are placed one per row from row 3 with no paging: from the 13th entry
// on the prompt overwrites the entry on row 15, from the 22nd the line ends on
// row 24 scroll the list up, and the 24th would need row 26, which ends the
// program with error 5. The door holds ten kesmers, so such menus are not its.
int listEntries(Console& console, FileTable& files) {
  return readMenuEntries(files, [&console](int k, const Text& title) {
    console.setColour(colour::kYellow, colour::kBlack);
    console.placeCursor(k + kFirstListRow - 1, 1);
    console.printLine(kesmerListLine(k, title));
  });
}

}  // namespace

Text kesmerListLine(int k, std::string_view title) {
  Text line = "(";
  if (k < 10) line += ' ';
  line += std::to_string(k);
  line += ") ";
  appendText(line, title);
  return line;
}

int pickKesmer(Console& console, FileTable& files) {
  for (;;) {
    console.setColour(colour::kLightGrey, colour::kBlack);
    console.clearScreen();
    console.setColour(colour::kBrightWhite, colour::kBlue);
    console.printCentred(1, " KESMER MAINTENANCE ");

    const int entryCount = listEntries(console, files);

    console.placeCursor(kPromptRow, 1);
    console.setColour(colour::kLightGrey, colour::kBlack);
    console.printText(" Clear Kesmer #: ");
    const int n = wholeNumberFromText(console.inputLine());
    // Anything else, typed or out of range, simply starts the screen over.
    if (n >= 1 && n <= pickableOf(entryCount)) return n;
  }
}

int pickableKesmers(FileTable& files) {
  return pickableOf(readMenuEntries(files, [](int, const Text&) {}));
}

}  // namespace kesmaint
