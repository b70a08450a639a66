#include "console/console.h"

#include <chrono>
#include <climits>
#include <optional>
#include <thread>

#include "common/fatal_error.h"
#include "console/line_editor.h"

namespace kesmaint {

namespace {

// How printing writes a line end where it is the output (redirected standard output).
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kPausePrompt = " Press ENTER to Continue ";
constexpr int kPausePromptRow = 22;
constexpr int kPauseForeground = 0;
constexpr int kPauseBackground = 7;
constexpr int kWaitForever = -1;

// The PC clock ticks 18.2 times a second; a pause of n seconds lasts
// 18 n + (n / 5 rounded) ticks, so 2 seconds are 36 ticks, a little under 2 s.
int pauseMilliseconds(int seconds) {
  std::int64_t n = seconds;
  std::int64_t ticks = 18 * n + (n + 2) / 5;
  std::int64_t ms = (ticks * 10000 + 91) / 182;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

Console::Console(ConsoleBackend& backend) : backend_(backend) {}

void Console::soundBells(int bells) {
  for (; bells > 0; --bells) backend_.bell();
}

void Console::drawn(std::string_view printed) {
  soundBells(screen_.takeBells());
  if (!printed.empty()) backend_.transcript(printed);
  backend_.present(screen_, CursorShape::kHidden, /*waiting=*/false);
}

void Console::clearScreen() {
  screen_.clearScreen();
  drawn("");
}

// Colour and cursor changes show nothing by themselves (the cursor is hidden outside
// line entry), so they are left for the next frame.
void Console::setColour(int foreground, int background) {
  screen_.setColour(foreground, background);
}

void Console::placeCursor(int row, int column) { screen_.placeCursor(row, column); }

void Console::printText(std::string_view text) {
  screen_.printText(text);
  drawn(text);
}

void Console::printLine(std::string_view text) {
  screen_.printLine(text);
  Text printed(text);
  printed += kLineEnd;
  drawn(printed);
}

void Console::printNumber(std::int64_t n) {
  char buffer[kMaxNumberText + 1];
  char* end = writeNumberText(n, buffer);
  *end++ = ' ';
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  screen_.printText(text);
  drawn(text);
}

void Console::printCentred(int row, std::string_view text) {
  screen_.printCentred(row, text);
  drawn(text);
}

Key Console::waitForKey(CursorShape cursor, bool inLineEntry) {
  if (!queue_.empty()) {
    Key key = queue_.front();
    queue_.pop_front();
    return key;
  }
  for (;;) {
    backend_.present(screen_, cursor, /*waiting=*/true);
    if (auto key = backend_.readKey(kWaitForever, inLineEntry)) return *key;
  }
}

Text Console::inputLine() {
  LineEditor editor(screen_);
  for (;;) {
    CursorShape cursor = editor.insertMode() ? CursorShape::kBlock : CursorShape::kUnderline;
    Key key = waitForKey(cursor, /*inLineEntry=*/true);
    LineEditor::Outcome outcome = editor.applyKey(key);
    soundBells(editor.takeBells() + screen_.takeBells());
    switch (outcome) {
      case LineEditor::Outcome::kEditing:
        break;
      case LineEditor::Outcome::kBreak:
        // The keys typed after the break must not answer the closing prompt.
        backend_.flushKeys();
        queue_.clear();
        // The break text goes right after the line as it stands, so show it now.
        backend_.present(screen_, CursorShape::kHidden, /*waiting=*/true);
        throw ProgramBreak{};
      case LineEditor::Outcome::kEntered: {
        Text line = editor.text();
        backend_.transcript(line + Text(kLineEnd));
        backend_.present(screen_, CursorShape::kHidden, /*waiting=*/false);
        return line;
      }
    }
  }
}

void Console::ringBell() { backend_.bell(); }

void Console::sleepSeconds(int n) {
  if (n <= 0) return;
  int milliseconds = pauseMilliseconds(n);
  backend_.present(screen_, CursorShape::kHidden, /*waiting=*/true);
  if (!backend_.keysFromKeyboard()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  // Keys typed before the pause do not end it; they keep their place in the queue.
  for (;;) {
    const std::optional<Key> key = backend_.readKey(0, /*inLineEntry=*/false);
    if (!key) break;
    queue_.push_back(*key);
  }
  // The backend waits the whole time unless a key comes; that key stays waiting.
  if (auto key = backend_.readKey(milliseconds, /*inLineEntry=*/false)) queue_.push_back(*key);
}

void Console::pauseForEnter() {
  ringBell();
  setColour(kPauseForeground, kPauseBackground);
  printCentred(kPausePromptRow, kPausePrompt);
  ringBell();
  // Any key will do, one already waiting too; it is dropped.
  waitForKey(CursorShape::kHidden, /*inLineEntry=*/false);
}

void Console::refresh() { backend_.present(screen_, CursorShape::kHidden, /*waiting=*/false); }

void Console::endProgram() {
  // The screen stays as drawn after the program ends; make sure it is all out.
  backend_.present(screen_, CursorShape::kHidden, /*waiting=*/true);
  throw ProgramEnd{};
}

}  // namespace kesmaint
