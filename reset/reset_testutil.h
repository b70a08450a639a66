// Test support for reset/: door records and whole files as bytes, and a backend
// that keeps the frames the operator saw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/scripted_backend_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::reset_testing {

using Bytes = std::vector<std::uint8_t>;

// A user record of door bytes from `seed` with `flags` as its ten marks.
Bytes userRecordBytes(std::string_view flags, unsigned seed);
// A comment of kesmer `number` (little-endian), the rest the door's text from `seed`.
Bytes commentRecordBytes(std::int16_t number, unsigned seed);

void writeFile(const std::string& name, const Bytes& bytes);
// The bytes of the file in the current directory whose name matches `name`
// without regard to letter case; the test fails (and gives nothing) if there is
// no such file.
Bytes readFile(const std::string& name);
// The exact on-disk name matching `name` without regard to case, or "".
std::string diskName(const std::string& name);

// Concatenates records into one file image.
Bytes joinRecords(const std::vector<Bytes>& records);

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
