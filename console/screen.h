// The 25x80 text screen as a model: cells of (code-page byte, attribute), the
// cursor with its pending column 81, the current colour, rows 1 to 24 scrolling.
// Changing it writes nothing anywhere; a backend shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kesmaint {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class Screen {
 public:
  Screen();

  void clearScreen();
  void setColour(int foreground, int background);
  void placeCursor(int row, int column);
  void printText(std::string_view text);
  void printLine(std::string_view text);
  void printNumber(std::int64_t n);
  void printCentred(int row, std::string_view text);

  const Cell& cell(int row, int column) const;  // 1-based
  // The characters of one row as they stand, 80 bytes.
  std::string rowText(int row) const;
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }  // 81 when pending
  std::uint8_t attribute() const { return attribute_; }
  // Bells rung by writing code 7 since the last call; the console sounds them.
  int takeBells();

 private:
  // (implementation state: cells, cursor, attribute, pending bells)
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  std::uint8_t attribute_ = 0x07;
  int bells_ = 0;
};

}  // namespace kesmaint
