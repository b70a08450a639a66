// Every byte sequence the program sends to control a terminal is made here. The
// terminal backend writes these strings and nothing else besides text. They are:
//
//   ESC [ 0 m               SGR reset: default colours, no blink (before clearing, and
//                           when the terminal is given back)
//   ESC [ 0 ; f ; b m       SGR: colours of a cell, f = 30-37 or 90-97, b = 40-47
//   ESC [ 0 ; f ; b ; 5 m   the same, blinking
//   ESC [ 2 J               ED: erase the whole terminal (first frame, and after a resize)
//   ESC [ r ; c H           CUP: cursor to row r, column c (1-based)
//   ESC [ ? 25 l            DECTCEM: hide the cursor
//   ESC [ ? 25 h            DECTCEM: show the cursor
//   ESC [ 3 SP q            DECSCUSR: blinking underline cursor (line entry, overwrite)
//   ESC [ 1 SP q            DECSCUSR: blinking block cursor (line entry, insert)
//   ESC [ 0 SP q            DECSCUSR: the terminal's default cursor shape (at the end)
//   BEL                     the bell
//
// No alternate screen, scrolling region, mode or query: what we draw stays on the
// terminal after the program ends, like any other output, and the terminal never
// answers us.
#include "console/render.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "console/cp437.h"

namespace kesmaint {
namespace {

constexpr std::string_view kCsi = "\033[";
constexpr std::string_view kResetColours = "\033[0m";
constexpr std::string_view kEraseTerminal = "\033[2J";
constexpr std::string_view kHideCursor = "\033[?25l";
constexpr std::string_view kShowCursor = "\033[?25h";
constexpr std::string_view kUnderlineCursor = "\033[3 q";
constexpr std::string_view kBlockCursor = "\033[1 q";
constexpr std::string_view kDefaultCursor = "\033[0 q";
constexpr std::string_view kBell = "\a";

// ANSI colour number of each of the PC's eight base colours: the PC counts blue as
// 1 and red as 4, ANSI the other way round.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kBlinkBit = 0x80;
constexpr char kUnshowable = '?';

// Bytes of the code page that a terminal without UTF-8 would take as controls: C0,
// DEL and C1.
bool isControlByte(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0);
}

void appendSgr(std::string& out, std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const int foregroundSgr = (foreground < 8 ? 30 : 90) + kAnsiOfPc[foreground & 0x07];
  out += kCsi;
  out += "0;";
  out += std::to_string(foregroundSgr);
  out += ';';
  out += std::to_string(40 + kAnsiOfPc[background]);
  if (attribute & kBlinkBit) out += ";5";
  out += 'm';
}

bool containsUtf8(std::string_view locale) {
  std::string lower;
  for (char c : locale)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

Frame captureFrame(const Screen& screen, CursorShape cursor) {
  Frame frame;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column)
      frame.at(row, column) = screen.cell(row, column);
  }
  frame.cursorRow = screen.cursorRow();
  frame.cursorColumn = screen.cursorColumn();
  frame.cursor = cursor;
  return frame;
}

std::string Renderer::render(const Frame& frame, TerminalSize size) {
  std::string out;
  const bool full = !drawn_.has_value();
  // Whether the terminal's cursor is hidden now; after invalidate() we cannot know.
  bool hidden = !full && drawn_->cursor == CursorShape::kHidden;
  if (full) {
    out += kResetColours;
    out += kEraseTerminal;
    attribute_.reset();
  }
  const bool drewCells = drawCells(out, frame, size, hidden);
  const bool cursorMoved =
      full || frame.cursorRow != drawn_->cursorRow || frame.cursorColumn != drawn_->cursorColumn;
  if (drewCells || cursorMoved) placeCursor(out, frame, size);
  shapeCursor(out, frame.cursor, hidden);
  drawn_ = frame;
  return out;
}

bool Renderer::drawCells(std::string& out, const Frame& frame, TerminalSize size, bool& hidden) {
  const bool full = !drawn_.has_value();
  const int rows = std::min(kScreenRows, size.rows);
  const int columns = std::min(kScreenColumns, size.columns);
  // Where the terminal's cursor stands while we draw; 0 when we cannot be sure.
  int atRow = 0;
  int atColumn = 0;
  bool drewCells = false;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = frame.at(row, column);
      if (!full && cell == drawn_->at(row, column)) {
        // Sending a few unchanged cells costs fewer bytes than moving the cursor
        // past them, and keeps a changed phrase in one piece on the wire.
        const bool bridge = row == atRow && column == atColumn && attribute_ == cell.attribute &&
                            changesWithin(frame, *drawn_, row, column, columns);
        if (!bridge) continue;
      }
      if (!hidden) {
        // A cursor jumping about while cells change would flicker.
        out += kHideCursor;
        hidden = true;
      }
      if (row != atRow || column != atColumn) out += cursorTo(row, column);
      sendCell(out, cell);
      drewCells = true;
      atRow = row;
      // After the terminal's last column the cursor waits to wrap: place it again.
      atColumn = column < size.columns ? column + 1 : 0;
    }
  }
  return drewCells;
}

void Renderer::placeCursor(std::string& out, const Frame& frame, TerminalSize size) {
  const int rows = std::min(kScreenRows, size.rows);
  const int columns = std::min(kScreenColumns, size.columns);
  // Column 81 is the pending position: nothing shows there, the cursor sits on 80.
  const int row = std::min(frame.cursorRow, std::max(rows, 1));
  const int column = std::min({frame.cursorColumn, kScreenColumns, std::max(columns, 1)});
  out += cursorTo(row, column);
}

void Renderer::shapeCursor(std::string& out, CursorShape shape, bool hidden) const {
  if (shape == CursorShape::kHidden) {
    if (!hidden) out += kHideCursor;
    return;
  }
  if (!drawn_ || drawn_->cursor != shape) {
    out += shape == CursorShape::kUnderline ? kUnderlineCursor : kBlockCursor;
  }
  if (hidden) out += kShowCursor;
}

bool Renderer::changesWithin(const Frame& frame, const Frame& drawn, int row, int column,
                             int columns) {
  // A cursor move is at least six bytes ("ESC [ r ; c H"); a blank is one.
  constexpr int kBridgeCells = 5;
  for (int next = column + 1; next <= std::min(column + kBridgeCells, columns); ++next) {
    if (!(frame.at(row, next) == drawn.at(row, next))) return true;
  }
  return false;
}

std::string Renderer::cursorForText(const Frame& frame, TerminalSize size) {
  const int rows = std::max(std::min(kScreenRows, size.rows), 1);
  const int columns = std::max(std::min(kScreenColumns, size.columns), 1);
  if (frame.cursorColumn <= kScreenColumns || frame.cursorRow > rows || columns < kScreenColumns) {
    return cursorTo(std::min(frame.cursorRow, rows), std::min(frame.cursorColumn, columns));
  }
  std::string out = cursorTo(frame.cursorRow, kScreenColumns);
  sendCell(out, frame.at(frame.cursorRow, kScreenColumns));
  return out;
}

void Renderer::sendCell(std::string& out, const Cell& cell) {
  if (attribute_ != cell.attribute) {
    appendSgr(out, cell.attribute);
    attribute_ = cell.attribute;
  }
  const std::uint8_t byte = cell.character;
  if (byte == 0x00 || byte == 0xFF) {
    // NUL and the PC's non-breaking space both show as a blank.
    out += ' ';
  } else if (utf8_) {
    appendUtf8(out, cp437Glyph(byte));
  } else if (isControlByte(byte)) {
    out += kUnshowable;
  } else {
    out += static_cast<char>(byte);
  }
}

std::string Renderer::restoreSequence() {
  std::string out(kResetColours);
  out += kDefaultCursor;
  out += kShowCursor;
  return out;
}

std::string Renderer::bellSequence() { return std::string(kBell); }

std::string Renderer::cursorTo(int row, int column) {
  std::string out(kCsi);
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
  return out;
}

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (value != nullptr && *value != '\0') return containsUtf8(value);
  }
  return false;
}

}  // namespace kesmaint
