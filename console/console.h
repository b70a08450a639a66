// Console: the layer every operation draws and reads the keyboard through.
//
// It keeps the 80x25 screen model (screen.h) and hands frames and the keyboard to a
// backend: the real terminal, redirected standard streams, or a scripted backend
// in tests. Drawing only changes the model; the backend shows it when the program
// is about to wait for a key, and now and then during long work.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "common/text.h"
#include "console/backend.h"
#include "console/screen.h"

namespace kesmaint {

class Console {
 public:
  explicit Console(ConsoleBackend& backend);

  void clearScreen();
  void setColour(int foreground, int background);
  void placeCursor(int row, int column);
  void printText(std::string_view text);
  void printLine(std::string_view text);
  // The number as numberText gives it and one blank after, printed as one item.
  void printNumber(std::int64_t n);
  void printCentred(int row, std::string_view text);

  // Keyboard line entry at the cursor, ended by Enter, then a line end.
  // Ctrl+C throws ProgramBreak after emptying the key buffer.
  Text inputLine();
  void ringBell();
  // Waits n seconds or until a key arrives (the key stays waiting).
  void sleepSeconds(int n);
  // The shared " Press ENTER to Continue " pause.
  void pauseForEnter();
  // Offers the frame as it stands, during long work that draws nothing for a while
  // (waiting for a record lock): a signal that came meanwhile ends the program here
  // as it would at any frame.
  void refresh();
  // Throws ProgramEnd: the shell closes files, restores the terminal, exits 0.
  [[noreturn]] void endProgram();

  const Screen& screen() const { return screen_; }
  ConsoleBackend& backend() { return backend_; }

 private:
  // After a drawing step: sound its bells, pass what it printed to the transcript,
  // and offer the frame to the backend.
  void drawn(std::string_view printed);
  void soundBells(int bells);
  // The next key: a queued one, else one from the backend after showing the frame
  // with the given cursor.
  Key waitForKey(CursorShape cursor, bool inLineEntry);

  Screen screen_;
  ConsoleBackend& backend_;
  // Keys taken from the backend but not yet used: those found waiting when a timed
  // pause began, and the key that ended it.
  std::deque<Key> queue_;
};

}  // namespace kesmaint
