#include "reset/reset_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kesmaint::reset_testing {

namespace fs = std::filesystem;

void writeFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "writing " << name;
}

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string diskName(const std::string& name) {
  for (const auto& entry : fs::directory_iterator(".")) {
    std::string found = entry.path().filename().string();
    if (lowerCase(found) == lowerCase(name)) return found;
  }
  return "";
}

Bytes readFile(const std::string& name) {
  std::string found = diskName(name);
  if (found.empty()) {
    ADD_FAILURE() << "no file " << name;
    return {};
  }
  std::ifstream in(found, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes joinRecords(const std::vector<Bytes>& records) {
  Bytes all;
  for (const Bytes& record : records) all.insert(all.end(), record.begin(), record.end());
  return all;
}

void FrameRecorder::present(const Screen& screen, CursorShape cursor, bool waiting) {
  if (waiting) waits_.push_back(screen);
  ScriptedBackend::present(screen, cursor, waiting);
}

void expectCells(const Screen& screen, int row, int column, std::string_view text, int fg, int bg) {
  const std::uint8_t attribute = colourAttribute(fg, bg);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int at = column + static_cast<int>(i);
    const Cell& cell = screen.cell(row, at);
    EXPECT_EQ(static_cast<char>(cell.character), text[i]) << "row " << row << " column " << at;
    EXPECT_EQ(cell.attribute, attribute) << "row " << row << " column " << at;
  }
}

Bytes userRecordBytes(std::string_view flags, unsigned seed) {
  Bytes record = patternBytes<Bytes>(257, seed);
  std::copy(flags.begin(), flags.end(), record.begin() + 47);
  return record;
}

Bytes commentRecordBytes(std::int16_t number, unsigned seed) {
  Bytes record = patternBytes<Bytes>(804, seed);
  auto raw = static_cast<std::uint16_t>(number);
  record[0] = static_cast<std::uint8_t>(raw & 0xFFu);
  record[1] = static_cast<std::uint8_t>(raw >> 8);
  return record;
}

}  // namespace kesmaint::reset_testing
