// The 25x80 text screen as a model: cells of (code-page byte, attribute), the
// cursor with its pending column 81, the current colour, rows 1 to 24 scrolling.
// Changing it writes nothing anywhere; a backend shows it.
//
// Row 25 lies outside the scrolling region: it can be written by placing the cursor
// there, clearScreen blanks it, and a line end never leaves the cursor on it. The
// layouts of every screen of the program depend on that.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kesmaint {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
// The last row that scrolls; row 25 below it never does.
inline constexpr int kLastScrollingRow = 24;
// Where the cursor stands after a character was written in column 80: nothing is
// shown there, and the next character first makes a line end.
inline constexpr int kPendingColumn = kScreenColumns + 1;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The cell attribute of a colour pair: foreground's low four bits, background's low
// three bits above them (backgrounds 8 to 15 show as 0 to 7), and the blink bit for
// foregrounds 16 to 31. Ranges are not checked here.
std::uint8_t colourAttribute(int foreground, int background);

class Screen {
 public:
  Screen();

  void clearScreen();
  void setColour(int foreground, int background);
  void placeCursor(int row, int column);
  void printText(std::string_view text);
  void printLine(std::string_view text);
  void printCentred(int row, std::string_view text);

  // One character by the writing rule, control characters acting as such.
  void writeCharacter(std::uint8_t character);
  // One character shown as its code-page symbol whatever its code (line entry
  // shows typed control codes this way), wrapping and scrolling as usual.
  void writeGlyph(std::uint8_t character);
  // Column 1 of the next row; on row 24 or 25 rows 1 to 24 scroll instead.
  void lineEnd();
  // Writes one cell in the current colour without moving the cursor.
  void putCharacter(int row, int column, std::uint8_t character);
  // Like placeCursor, but also takes the pending column 81 (line entry puts the
  // cursor back where a text it shows ended).
  void moveCursor(int row, int column);

  const Cell& cell(int row, int column) const;  // 1-based
  // The characters of one row as they stand, 80 bytes.
  std::string rowText(int row) const;
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }  // 81 when pending
  std::uint8_t attribute() const { return attribute_; }
  // How many times rows 1 to 24 have scrolled so far; line entry follows its text up.
  std::uint64_t scrollCount() const { return scrolls_; }
  // Bells rung by writing code 7 since the last call; the console sounds them.
  int takeBells();

 private:
  void scrollUp();
  void writeItem(std::string_view item);
  Cell& at(int row, int column);

  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  std::uint8_t attribute_ = 0x07;
  int bells_ = 0;
  std::uint64_t scrolls_ = 0;
};

}  // namespace kesmaint
