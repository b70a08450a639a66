#include "shell/main_menu.h"

#include <array>
#include <optional>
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

// Where the refusal of a reset stands: below the picker's prompt for choice 2,
// below the menu for choice 3, where each reset shows its progress.
constexpr int kPickerBusyRow = 17;
constexpr int kMenuBusyRow = 18;
// Choice 3 waits for no key, so that the same keys drive it whether it runs or is
// refused; its refusal stays up as long as its own closing messages do.
constexpr int kMenuBusySeconds = 4;

// The door's files for one reset, or nullopt after saying, on two lines from `row`,
// that another run has them. The message breaks after its colon: it is wider than
// the screen.
std::optional<MaintenanceLock> lockForReset(Console& console, FileTable& files, int row) {
  std::optional<MaintenanceLock> lock = files.takeMaintenanceLock();
  if (lock) return lock;
  const std::size_t colon = kMaintenanceBusyText.find(':');
  const Text lines[] = {Text(kMaintenanceBusyText.substr(0, colon + 1)),
                        trimLeadingBlanks(kMaintenanceBusyText.substr(colon + 1))};
  console.setColour(colour::kBrightWhite, colour::kRed);
  console.ringBell();
  for (const Text& line : lines) {
    Text padded = " ";
    appendText(padded, line);
    appendText(padded, " ");
    console.printCentred(row++, padded);
  }
  return std::nullopt;
}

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
      case 2: {
        const int kesmer = pickKesmer(console, files);
        // Held from the Enter that picked the kesmer until the files are done, not
        // while the operator reads the result.
        if (auto lock = lockForReset(console, files, kPickerBusyRow)) {
          resetOneKesmer(console, files, kesmer);
        }
        console.pauseForEnter();
        break;
      }
      case 3:
        if (auto lock = lockForReset(console, files, kMenuBusyRow)) {
          resetAllKesmers(console, files);
        } else {
          console.sleepSeconds(kMenuBusySeconds);
        }
        break;
      default:
        break;  // anything else draws the menu again
    }
  }
}

}  // namespace kesmaint
