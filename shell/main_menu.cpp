#include "shell/main_menu.h"

#include <array>
#include <string_view>

#include "reset/picker.h"
#include "reset/reset_all.h"
#include "reset/reset_one.h"
#include "validate/validate.h"
#include "console/colours.h"

namespace kesmaint {
namespace {

// Where the menu's lines stand (rows 1 to 25, columns 1 to 80).
constexpr int kMakerRow = 1;
constexpr int kTitleRow = 3;
constexpr int kHeadingRow = 5;
constexpr int kPromptRow = 13;
constexpr int kPromptColumn = 30;
constexpr int kFooterRow = 23;
// The program's own line ends on leaving start on the row below the prompt.
constexpr int kLeavingRow = kPromptRow + 1;
// The refusal to start without a configuration file, in the middle of the screen.
constexpr int kMissingConfigurationRow = 12;

// Every item line is 37 characters, so its parentheses stand in columns 22 and 24.
constexpr std::array<std::string_view, 4> kMenuItems = {
    "( ) Validate an Individual Kesmer    ",
    "( ) Reset a SINGLE Kesmer - ALL Users",
    "( ) Reset ALL Kesmers - ALL Users    ",
    "( ) Exit to DOS                      ",
};
constexpr int kFirstItemRow = 8;
constexpr int kItemDigitColumn = 23;
// Items 1 to 3 are chosen by number, the last one by X.
constexpr int kNumberedItems = static_cast<int>(kMenuItems.size()) - 1;
constexpr int kExitItemRow = kFirstItemRow + kNumberedItems;

// Worth the one free row: how to take back a reset made by mistake.
constexpr std::string_view kFooter =
    "Undo the last reset from the shell: kesmaint --undo <configuration file>";

void showMissingConfiguration(Console& console) {
  console.clearScreen();
  console.setColour(colour::kBrightWhite, colour::kRed);
  Text message = " ";
  appendText(message, kMissingConfigurationText);
  appendText(message, " ");
  console.printCentred(kMissingConfigurationRow, message);
  console.ringBell();
  console.ringBell();
  console.printLine("");
  console.endProgram();
}

void drawMenu(Console& console) {
  console.setColour(colour::kLightGrey, colour::kBlack);
  console.clearScreen();
  console.setColour(colour::kBrightWhite, colour::kBlue);
  console.printCentred(kMakerRow, " VELLORA  DOOR  SOFTWARE ");
  Text title = " KESMER MAINTENANCE   v";
  appendText(title, kVersionText);
  appendText(title, " ");
  console.printCentred(kTitleRow, title);
  console.setColour(colour::kBrightWhite, colour::kRed);
  console.printCentred(kHeadingRow, " M E N U ");
  console.setColour(colour::kYellow, colour::kBlack);
  for (std::size_t i = 0; i < kMenuItems.size(); ++i) {
    console.printCentred(kFirstItemRow + static_cast<int>(i), kMenuItems[i]);
  }
  console.setColour(colour::kBrightWhite, colour::kBlack);
  for (int i = 1; i <= kNumberedItems; ++i) {
    console.placeCursor(i + kFirstItemRow - 1, kItemDigitColumn);
    console.printText(trimLeadingBlanks(numberText(i)));
  }
  console.setColour(colour::kLightCyan, colour::kBlack);
  console.placeCursor(kExitItemRow, kItemDigitColumn);
  console.printText("X");
  console.printCentred(kFooterRow, kFooter);
  console.placeCursor(kPromptRow, kPromptColumn);
  console.setColour(colour::kLightMagenta, colour::kBlack);
  console.printText("Enter Your Choice: ");
  console.setColour(colour::kBrightWhite, colour::kBlack);
}

}  // namespace

std::vector<Text> startUp(Console& console, FileTable& files, const Text& configName) {
  console.clearScreen();
  if (configName.empty() || !files.fileExists(configName)) showMissingConfiguration(console);

  std::vector<Text> configLines;
  files.openForInput(configName, 1);
  while (!files.atEnd(1)) configLines.push_back(files.readLine(1));
  files.closeAll();
  return configLines;
}

void mainMenu(Console& console, FileTable& files) {
  for (;;) {
    drawMenu(console);
    const Text choice = console.inputLine();
    if (upperCase(choice) == "X") {
      console.placeCursor(kLeavingRow, 1);
      console.printLine("");
      console.printLine("");
      console.endProgram();
    }
    switch (wholeNumberFromText(choice)) {
      case 1:
        validateQuestionFile(console, files);
        break;
      case 2:
        resetOneKesmer(console, files, pickKesmer(console, files));
        break;
      case 3:
        resetAllKesmers(console, files);
        break;
      default:
        break;  // anything else draws the menu again
    }
  }
}

}  // namespace kesmaint
