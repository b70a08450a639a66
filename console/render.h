// Renderer: a screen model made into the bytes that show it on an ANSI terminal.
//
// Pure: it keeps the last frame it made (cells, cursor, colour, cursor shape) so that
// the next frame sends only what changed, and gives each frame as one string for the
// backend to write at once. It never writes anything itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/backend.h"
#include "console/screen.h"

namespace kesmaint {

// What one frame shows: the cells, the cursor and its shape.
struct Frame {
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells{};
  int cursorRow = 1;
  int cursorColumn = 1;  // 81 when pending: shown in column 80
  CursorShape cursor = CursorShape::kHidden;

  Cell& at(int row, int column) {
    return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
  const Cell& at(int row, int column) const {
    return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
};

Frame captureFrame(const Screen& screen, CursorShape cursor);

struct TerminalSize {
  int rows = kScreenRows;
  int columns = kScreenColumns;
};

class Renderer {
 public:
  // `utf8`: the terminal shows UTF-8, so the code page's pictures can be sent;
  // otherwise bytes go raw, with controls replaced.
  explicit Renderer(bool utf8) : utf8_(utf8) {}

  // The bytes that change the terminal from the last frame to `frame`; empty when
  // nothing changed. The first frame, and the first after invalidate(), clears the
  // terminal and sends every cell. Rows and columns past `size` are not drawn.
  std::string render(const Frame& frame, TerminalSize size);
  // The terminal no longer shows the last frame (resized, or written to outside the
  // renderer): the next frame redraws everything and places the cursor again.
  void invalidate() { drawn_.reset(); }

  // Places the terminal cursor at the frame's cursor for text written outside the
  // screen. In the pending column 81 it sends the cell of column 80 again, so that
  // the terminal, like the model, wraps before the next character instead of
  // overwriting that cell.
  std::string cursorForText(const Frame& frame, TerminalSize size);

  // The bytes that give the terminal back: default colours, the cursor shown in the
  // terminal's own shape. The cursor stays where it is.
  static std::string restoreSequence();
  // The bell.
  static std::string bellSequence();
  // Places the terminal cursor at (row, column), 1-based.
  static std::string cursorTo(int row, int column);

 private:
  // The cells that differ from the drawn frame (all of them after invalidate()),
  // hiding the cursor first if it shows; true when any were sent.
  bool drawCells(std::string& out, const Frame& frame, TerminalSize size, bool& hidden);
  // The terminal cursor to the frame's cursor, within the terminal's size.
  static void placeCursor(std::string& out, const Frame& frame, TerminalSize size);
  // The cursor hidden, or shown in `shape`; `hidden` says whether it is hidden now.
  void shapeCursor(std::string& out, CursorShape shape, bool hidden) const;
  void sendCell(std::string& out, const Cell& cell);
  // Whether a cell within a few columns after `column` on `row` differs from `drawn`.
  static bool changesWithin(const Frame& frame, const Frame& drawn, int row, int column,
                            int columns);

  bool utf8_;
  // The frame the terminal shows, as far as we sent it; empty when unknown.
  std::optional<Frame> drawn_;
  // The attribute of the last SGR sent; empty when unknown.
  std::optional<std::uint8_t> attribute_;
};

// Whether a locale named by these environment values (first non-empty one wins, as
// setlocale takes them) uses UTF-8.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace kesmaint
