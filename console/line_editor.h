// The state of one keyboard line entry: the text typed so far, the edit position,
// the insert flag and where on the screen the entry started. It takes one key at a
// time and keeps the text shown on the Screen from the start cell, wrapping past
// column 80 and following the text up when the screen scrolls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"

namespace kesmaint {

inline constexpr std::size_t kMaxLineLength = 255;

class LineEditor {
 public:
  enum class Outcome { kEditing, kEntered, kBreak };
  // What a key does in line entry (line_editor.cpp maps each key to one).
  enum class Action;

  // Starts an empty entry at the screen's cursor.
  explicit LineEditor(Screen& screen);

  // Acts on one key. kEntered: Enter was pressed and the line end made (the text is
  // final). kBreak: Ctrl+C or Ctrl+Break; nothing was changed.
  Outcome applyKey(Key key);

  const std::string& text() const { return text_; }
  std::size_t editPosition() const { return position_; }
  bool insertMode() const { return insert_; }
  int startRow() const { return start_.row; }
  int startColumn() const { return start_.column; }
  // Bells the keys asked for since the last call (a full line, a key with no use).
  int takeBells();

 private:
  struct Place {
    int row;
    int column;
  };

  bool moveEditPosition(Action action);
  bool deleteText(Action action);
  void edit(Action action, std::uint8_t character);
  bool type(std::uint8_t character);
  void moveWordLeft();
  void moveWordRight();
  void showText();
  void placeCursor();
  void followScrolls();
  void putAt(Place place, std::uint8_t character);

  Screen& screen_;
  std::string text_;
  std::size_t position_ = 0;
  bool insert_ = false;
  Place start_;
  // The cell of each character as shown now; grows and shrinks with the text.
  std::vector<Place> shown_;
  std::uint64_t scrollsSeen_;
  int bells_ = 0;
};

}  // namespace kesmaint
