/*
 * Plays a queue of scripted steps to the console as keys, and records each console call so that
 * tests can check it. type() and pressExtended() both go through press(), which appends a key
 * step, while later() appends a mark. readKey() throws a mark away only during a wait with a
 * timeout other than 0, so the keys behind it stay hidden from polls. present(), flushKeys(),
 * bell() and restore() each log a line in calls_, and some also bump a counter.
 */
#include "console/scripted_backend_testutil.h"

#include "common/fatal_error.h"

namespace kesmaint {

namespace {

// Gives the word that calls_ uses for a cursor, and "?" for a value outside the three shapes.
std::string cursorName(CursorShape cursor) {
  switch (cursor) {
    case CursorShape::kHidden: return "hidden";
    case CursorShape::kUnderline: return "underline";
    case CursorShape::kBlock: return "block";
  }
  return "?";
}

}  // namespace

ScriptedBackend::ScriptedBackend(std::string_view typed) { type(typed); }

ScriptedBackend& ScriptedBackend::type(std::string_view typed) {
  // The cast through uint8_t keeps bytes above 127 as codes 128 to 255 rather than negative
  // numbers.
  for (char c : typed) press(Key{static_cast<std::uint8_t>(c), 0});
  return *this;
}

ScriptedBackend& ScriptedBackend::press(Key key) {
  script_.push_back(Step{false, key});
  return *this;
}

ScriptedBackend& ScriptedBackend::pressExtended(std::uint8_t scanCode) {
  return press(Key{0, scanCode});
}

ScriptedBackend& ScriptedBackend::later() {
  // The mark's key is empty and is never returned.
  script_.push_back(Step{true, Key{}});
  return *this;
}

std::size_t ScriptedBackend::keysLeft() const {
  std::size_t keys = 0;
  for (const Step& step : script_) {
    if (!step.arrivalMark) ++keys;
  }
  return keys;
}

void ScriptedBackend::present(const Screen& screen, CursorShape cursor, bool waiting) {
  ++presents_;
  lastCursor_ = cursor;
  lastFrame_ = screen;
  calls_.push_back("present " + cursorName(cursor) + (waiting ? " wait" : ""));
}

std::optional<Key> ScriptedBackend::readKey(int timeoutMs, bool inLineEntry) {
  calls_.push_back("read " + std::to_string(timeoutMs));
  // Example: script "a", mark, "b". read 0 gives a, then nothing, and the next read -1 drops the
  // mark and gives b.
  while (!script_.empty()) {
    Step step = script_.front();
    if (step.arrivalMark) {
      // The keys behind the mark are not typed yet; a wait lets them come.
      if (timeoutMs == 0) return std::nullopt;
      script_.pop_front();
      continue;
    }
    script_.pop_front();
    return step.key;
  }
  // A negative timeout is a wait without end.
  if (timeoutMs >= 0) return std::nullopt;
  if (inLineEntry) raiseError(err::kInputPastEndOfFile);
  throw ProgramEnd{};
}

// Only keys before the next mark are dropped, so keys added after later() survive, like keys typed
// after the flush.
void ScriptedBackend::flushKeys() {
  calls_.push_back("flush");
  while (!script_.empty() && !script_.front().arrivalMark) script_.pop_front();
}

void ScriptedBackend::bell() {
  ++bells_;
  calls_.push_back("bell");
}

void ScriptedBackend::transcript(std::string_view text) { transcript_ += text; }

void ScriptedBackend::writeOutside(std::string_view text) { outside_ += text; }

void ScriptedBackend::restore() {
  ++restores_;
  calls_.push_back("restore");
}

}  // namespace kesmaint
