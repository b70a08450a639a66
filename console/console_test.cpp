#include "console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "console/scripted_backend_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint {
namespace {

// The calls that show frames or wait for keys, in order.
std::vector<std::string> framesAndReads(const ScriptedBackend& backend) {
  std::vector<std::string> picked;
  for (const std::string& call : backend.calls()) {
    if (call.rfind("present", 0) == 0 || call.rfind("read", 0) == 0) picked.push_back(call);
  }
  return picked;
}

bool called(const ScriptedBackend& backend, const std::string& call) {
  const auto& calls = backend.calls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Whether the console holds no key back: with the script used up, the next wait for
// a key then ends the program.
bool holdsNoKey(Console& console) {
  try {
    console.pauseForEnter();
    return false;
  } catch (const ProgramEnd&) {
    return true;
  }
}

// Each print passes its characters to the transcript (a line end as CR LF), sounds
// the bells written in it, and offers the frame without waiting.
TEST(ConsoleTest, PrintingFeedsTranscriptBellsAndFrames) {
  ScriptedBackend backend;
  Console console(backend);
  console.clearScreen();
  console.printText("Hi\a");
  console.printLine(" there");
  console.printNumber(-5);
  console.printCentred(3, "mid");
  EXPECT_EQ(backend.transcriptText(), "Hi\a there\r\n-5 mid");
  EXPECT_EQ(backend.bells(), 1);
  EXPECT_EQ(backend.lastCursor(), CursorShape::kHidden);
  EXPECT_EQ(backend.presents(), 5);
  EXPECT_EQ(backend.lastFrame().rowText(1).substr(0, 8), "Hi there");
  EXPECT_EQ(backend.lastFrame().rowText(2).substr(0, 3), "-5 ");
  EXPECT_EQ(backend.lastFrame().rowText(3).substr(38, 3), "mid");
  // The bell of "Hi\a" sounds before its frame goes out.
  EXPECT_EQ(backend.calls()[1], "bell");
  EXPECT_EQ(backend.calls()[2], "present hidden");
}

// A refused step draws nothing, writes nothing and shows nothing.
TEST(ConsoleTest, RefusedStepLeavesNoTrace) {
  ScriptedBackend backend;
  Console console(backend);
  EXPECT_THROW(console.printCentred(5, std::string(81, 'x')), FatalError);
  EXPECT_THROW(console.placeCursor(26, 1), FatalError);
  EXPECT_THROW(console.setColour(32, 0), FatalError);
  EXPECT_EQ(backend.transcriptText(), "");
  EXPECT_EQ(backend.presents(), 0);
  EXPECT_EQ(console.screen().rowText(5), std::string(80, ' '));
}

// The typed text comes back exactly, commas, quotes and blanks included; it is
// echoed to the transcript and followed by a line end on the screen.
TEST(ConsoleTest, InputLineGivesTextAsTyped) {
  ScriptedBackend backend("  a,\"b\" , \r");
  Console console(backend);
  console.placeCursor(13, 49);
  EXPECT_EQ(console.inputLine(), "  a,\"b\" , ");
  EXPECT_EQ(console.screen().rowText(13).substr(48, 10), "  a,\"b\" , ");
  EXPECT_EQ(console.screen().cursorRow(), 14);
  EXPECT_EQ(console.screen().cursorColumn(), 1);
  EXPECT_EQ(backend.transcriptText(), "  a,\"b\" , \r\n");
}

// Before every wait for a key the frame goes out with the cursor of the moment:
// underline while overwriting, block while inserting, hidden once the line is done.
TEST(ConsoleTest, FramesBeforeWaitsShowTheCursorShape) {
  ScriptedBackend backend("a");
  backend.pressExtended(scan::kInsert).type("b").pressExtended(scan::kInsert).type("\r");
  Console console(backend);
  EXPECT_EQ(console.inputLine(), "ab");
  const std::vector<std::string> want = {
      "present underline wait", "read -1",  // a
      "present underline wait", "read -1",  // Ins
      "present block wait",     "read -1",  // b
      "present block wait",     "read -1",  // Ins
      "present underline wait", "read -1",  // Enter
      "present hidden",
  };
  EXPECT_EQ(framesAndReads(backend), want);
}

// Bells asked for by line entry reach the backend.
TEST(ConsoleTest, InputLineSoundsBells) {
  ScriptedBackend backend;
  backend.pressExtended(scan::kUp).type(std::string(256, 'x') + "\r");
  Console console(backend);
  EXPECT_EQ(console.inputLine(), std::string(255, 'x'));
  EXPECT_EQ(backend.bells(), 2);
}

// Ctrl+C and Ctrl+Break throw ProgramBreak after emptying the key buffer, with the
// line as typed on the screen and the cursor after it.
TEST(ConsoleTest, BreakDuringLineEntry) {
  for (Key breakKey : {Key{3, 0}, Key{0, scan::kCtrlBreak}}) {
    SCOPED_TRACE(breakKey.code);
    ScriptedBackend backend("2");
    backend.press(breakKey).type("zz\r");
    Console console(backend);
    console.printText("Enter Your Choice: ");
    EXPECT_THROW(console.inputLine(), ProgramBreak);
    EXPECT_TRUE(called(backend, "flush"));
    EXPECT_EQ(backend.keysLeft(), 0u);
    EXPECT_EQ(backend.lastFrame().rowText(1).substr(0, 21), "Enter Your Choice: 2 ");
    EXPECT_EQ(backend.lastFrame().cursorColumn(), 21);
    EXPECT_EQ(backend.lastCursor(), CursorShape::kHidden);
    EXPECT_TRUE(holdsNoKey(console));
  }
}

// Keys the console already holds are dropped by a break as well.
TEST(ConsoleTest, BreakEmptiesTheConsoleQueue) {
  ScriptedBackend backend("a\x03zz");
  backend.later().type("q");
  Console console(backend);
  console.sleepSeconds(2);  // takes a, Ctrl+C, z, z and then q into its queue
  EXPECT_EQ(backend.keysLeft(), 0u);
  EXPECT_THROW(console.inputLine(), ProgramBreak);
  EXPECT_TRUE(holdsNoKey(console));
}

// Running out of keys in line entry is error 62, as at the end of redirected input.
TEST(ConsoleTest, InputLinePastEndOfKeys) {
  ScriptedBackend backend("ab");
  Console console(backend);
  EXPECT_TRUE(raisesError(err::kInputPastEndOfFile, [&] { console.inputLine(); }));
}

// A number prints as a blank or '-', its digits and one trailing blank, the whole
// of it one item for the fit rule.
TEST(ConsoleTest, PrintNumber) {
  struct Case {
    std::int64_t n;
    std::string text;
  };
  const Case cases[] = {
      {0, " 0 "},
      {7, " 7 "},
      {-3, "-3 "},
      {32767, " 32767 "},
      {-32768, "-32768 "},
      {40000, " 40000 "},  // record numbers past 16 bits show whole
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 "},
      {std::numeric_limits<std::int64_t>::max(), " 9223372036854775807 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ScriptedBackend backend;
    Console console(backend);
    console.placeCursor(2, 5);
    console.printNumber(c.n);
    const int width = static_cast<int>(c.text.size());
    EXPECT_EQ(console.screen().rowText(2).substr(4, c.text.size() + 1), c.text + " ");
    EXPECT_EQ(console.screen().cursorColumn(), 5 + width);
    EXPECT_EQ(backend.transcriptText(), c.text);
  }

  ScriptedBackend backend;
  Console console(backend);
  console.placeCursor(2, 78);
  console.printNumber(5);
  EXPECT_EQ(console.screen().rowText(2).substr(77), " 5 ");
  EXPECT_EQ(console.screen().cursorRow(), 2);
  console.placeCursor(3, 79);
  console.printNumber(5);
  EXPECT_EQ(console.screen().rowText(4).substr(0, 3), " 5 ");
}

// A key typed during the pause ends it early and is the first key of the next line
// entry; keys typed before the pause neither end it nor get lost.
TEST(ConsoleTest, SleepEndsOnKeyThatStaysWaiting) {
  ScriptedBackend backend("z");
  backend.later().type("ab\r");
  Console console(backend);
  console.sleepSeconds(2);
  // 36 ticks of 1/18.2 s; the wait followed the key already waiting.
  EXPECT_EQ(framesAndReads(backend),
            (std::vector<std::string>{"present hidden wait", "read 0", "read 0", "read 1978"}));
  EXPECT_EQ(backend.keysLeft(), 2u);
  EXPECT_EQ(console.inputLine(), "zab");
}

TEST(ConsoleTest, SleepLengthsInTicks) {
  struct Case {
    int seconds;
    std::string read;  // 18 n + round(n / 5) ticks of 1/18.2 s
  };
  const Case cases[] = {{1, "read 989"}, {2, "read 1978"}, {3, "read 3022"}, {5, "read 5000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    ScriptedBackend backend;
    Console console(backend);
    console.sleepSeconds(c.seconds);
    EXPECT_TRUE(called(backend, c.read));
  }
}

// With keys from redirected input the pause does not read them: their end would end
// the program in the middle of an operation.
TEST(ConsoleTest, SleepLeavesRedirectedKeysAlone) {
  ScriptedBackend backend("x");
  backend.setKeysFromKeyboard(false);
  Console console(backend);
  console.sleepSeconds(1);
  EXPECT_EQ(backend.keysLeft(), 1u);
  EXPECT_EQ(framesAndReads(backend), (std::vector<std::string>{"present hidden wait"}));
}

// The pause rings, shows its prompt in black on grey on row 22, rings again, and
// takes the key already typed; the key is gone afterwards.
TEST(ConsoleTest, PauseForEnterEndsOnKeyTypedBefore) {
  ScriptedBackend backend("q");
  Console console(backend);
  console.pauseForEnter();
  EXPECT_EQ(backend.keysLeft(), 0u);
  EXPECT_EQ(backend.bells(), 2);
  const Screen& screen = console.screen();
  EXPECT_EQ(screen.rowText(22).substr(27, 25), " Press ENTER to Continue ");
  EXPECT_EQ(screen.cell(22, 28).attribute, 0x70);
  EXPECT_EQ(screen.cell(22, 52).attribute, 0x70);
  EXPECT_EQ(screen.attribute(), 0x70);
  const std::vector<std::string> want = {"bell", "present hidden", "bell",
                                         "present hidden wait", "read -1"};
  EXPECT_EQ(backend.calls(), want);
  EXPECT_TRUE(holdsNoKey(console));
}

// A pause started with nothing waiting blocks for the next key, whichever it is,
// and a key held back by an earlier timed pause ends it without reading.
TEST(ConsoleTest, PauseForEnterWaitsForAnyKey) {
  ScriptedBackend backend;
  backend.later().pressExtended(scan::kF1).type("n\r");
  Console console(backend);
  console.pauseForEnter();
  EXPECT_EQ(backend.keysLeft(), 2u);
  EXPECT_EQ(console.inputLine(), "n");

  ScriptedBackend early;
  early.later().type("k");
  Console sleeper(early);
  sleeper.sleepSeconds(2);
  sleeper.pauseForEnter();
  EXPECT_EQ(std::count(early.calls().begin(), early.calls().end(), "read -1"), 0);
  EXPECT_TRUE(holdsNoKey(sleeper));
}

TEST(ConsoleTest, EndProgramShowsTheScreenAndThrows) {
  ScriptedBackend backend;
  Console console(backend);
  console.printText("bye");
  EXPECT_THROW(console.endProgram(), ProgramEnd);
  EXPECT_EQ(backend.calls().back(), "present hidden wait");
}

}  // namespace
}  // namespace kesmaint
