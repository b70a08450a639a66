// What the Console needs from the outside world: a place to show the screen, a
// source of keys, a bell, and a way to write the closing report outside the screen.
#pragma once

#include <optional>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace kesmaint {

enum class CursorShape { kHidden, kUnderline, kBlock };

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // Shows the screen. `waiting` is true when the program is about to wait for a
  // key (the frame must go out now); false during long work, where a backend may
  // drop frames that come faster than it wants to draw. `screen` is the console's
  // own and outlives the backend, so a backend may keep a reference to it.
  virtual void present(const Screen& screen, CursorShape cursor, bool waiting) = 0;
  // The next key, waiting at most `timeoutMs` milliseconds (negative: forever).
  // nullopt when none came in time. A backend whose input has ended throws
  // (ProgramEnd or FatalError 62, as the console tells it through `inLineEntry`).
  virtual std::optional<Key> readKey(int timeoutMs, bool inLineEntry) = 0;
  // True when keys come from a keyboard, which a timed pause watches; false when
  // they are the characters of redirected standard input, which are all waiting from
  // the start and whose end would end the program, so the pause leaves them alone.
  virtual bool keysFromKeyboard() const = 0;
  // Drops every key already waiting.
  virtual void flushKeys() = 0;
  virtual void bell() = 0;
  // The characters that printing writes, in order, line ends as CR LF. Only a
  // backend whose standard output is redirected uses it: there it is the output.
  virtual void transcript(std::string_view text) = 0;
  // Writes text outside the screen layer, at the cursor (report, "*Break*", prompt).
  virtual void writeOutside(std::string_view text) = 0;
  // True when both standard input and output are the terminal (closing prompt shown).
  virtual bool interactive() const = 0;
  // Gives the terminal back as it was found; called once on every way out.
  virtual void restore() = 0;
};

}  // namespace kesmaint
