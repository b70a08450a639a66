// A ConsoleBackend that plays keys from a script and records what the console did
// with it: bells, frames, cursor shapes, transcript and text written outside the
// screen. Every subsystem's tests drive the Console through it.
//
// All keys of the script are waiting from the start, except those added after a
// call of later(): they arrive only while the program waits for a key (readKey with
// a timeout other than 0), as if typed during a pause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/keys.h"
#include "console/screen.h"

namespace kesmaint {

class ScriptedBackend : public ConsoleBackend {
 public:
  // Each character is the key of its code: "\r" is Enter, "\x1b" is Esc.
  explicit ScriptedBackend(std::string_view typed = "");

  ScriptedBackend& type(std::string_view typed);
  ScriptedBackend& press(Key key);
  ScriptedBackend& pressExtended(std::uint8_t scanCode);
  ScriptedBackend& later();

  // Not interactive by default (no closing prompt after a report or a break); keys
  // from a keyboard by default (timed pauses read them).
  void setInteractive(bool interactive) { interactive_ = interactive; }
  void setKeysFromKeyboard(bool fromKeyboard) { keysFromKeyboard_ = fromKeyboard; }

  // When the script has run out, a wait without end throws: error 62 during line
  // entry, ProgramEnd otherwise, as at the end of redirected input. A wait with a
  // timeout simply times out at once.
  void present(const Screen& screen, CursorShape cursor, bool waiting) override;
  std::optional<Key> readKey(int timeoutMs, bool inLineEntry) override;
  bool keysFromKeyboard() const override { return keysFromKeyboard_; }
  void flushKeys() override;
  void bell() override;
  void transcript(std::string_view text) override;
  void writeOutside(std::string_view text) override;
  bool interactive() const override { return interactive_; }
  void restore() override;

  int bells() const { return bells_; }
  int presents() const { return presents_; }
  int restores() const { return restores_; }
  CursorShape lastCursor() const { return lastCursor_; }
  // The screen as last presented.
  const Screen& lastFrame() const { return lastFrame_; }
  const std::string& transcriptText() const { return transcript_; }
  const std::string& outsideText() const { return outside_; }
  // Keys of the script not read yet.
  std::size_t keysLeft() const;
  // The calls in order: "present hidden", "present underline wait", "read -1",
  // "read 0", "flush", "bell", "restore".
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  // A key, or the mark before keys that arrive only during a wait.
  struct Step {
    bool arrivalMark = false;
    Key key;
  };

  std::deque<Step> script_;
  bool interactive_ = false;
  bool keysFromKeyboard_ = true;
  int bells_ = 0;
  int presents_ = 0;
  int restores_ = 0;
  CursorShape lastCursor_ = CursorShape::kHidden;
  Screen lastFrame_;
  std::string transcript_;
  std::string outside_;
  std::vector<std::string> calls_;
};

}  // namespace kesmaint
