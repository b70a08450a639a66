// Test support for reset/: a backend that keeps the frames the operator saw, and a
// check of the cells of a frame.
#pragma once

#include <string_view>
#include <vector>

#include "console/scripted_backend_testutil.h"

namespace kesmaint::reset_testing {

// A scripted backend that also keeps every frame shown while the program waited
// (a pause or a key), to look at the screen as the operator saw it then.
class FrameRecorder : public ScriptedBackend {
 public:
  using ScriptedBackend::ScriptedBackend;
  void present(const Screen& screen, CursorShape cursor, bool waiting) override;
  const std::vector<Screen>& waits() const { return waits_; }

 private:
  std::vector<Screen> waits_;
};

// Expects `text` at (row, column) onwards, every cell in the colour fg on bg.
void expectCells(const Screen& screen, int row, int column, std::string_view text, int fg, int bg);

}  // namespace kesmaint::reset_testing
