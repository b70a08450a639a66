/*
 * Keeps the frames shown while the program waited, and checks a frame's text and colour.
 */
#include "reset/reset_testutil.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kesmaint::reset_testing {

void FrameRecorder::present(const Screen& screen, CursorShape cursor, bool waiting) {
  // Only waiting frames are kept, but every frame still goes on to the scripted backend.
  if (waiting) waits_.push_back(screen);
  ScriptedBackend::present(screen, cursor, waiting);
}

void expectCells(const Screen& screen, int row, int column, std::string_view text, int fg, int bg) {
  const std::uint8_t attribute = colourAttribute(fg, bg);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int at = column + static_cast<int>(i);
    const Cell& cell = screen.cell(row, at);
    // Each failure names its row and column, so a wrong cell within a long text is found.
    EXPECT_EQ(static_cast<char>(cell.character), text[i]) << "row " << row << " column " << at;
    EXPECT_EQ(cell.attribute, attribute) << "row " << row << " column " << at;
  }
}

}  // namespace kesmaint::reset_testing
