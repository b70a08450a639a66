#include "files/text_reader.h"

#include <utility>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

// The bytes that steer reading.
enum : int {
  kNul = 0,
  kTab = 9,
  kLineFeed = 10,
  kCarriageReturn = 13,
  kCtrlZ = 26,  // ends the data: editors of old wrote it after the last line
  kBlank = 32,
  kDoubleQuote = 34,
  kComma = 44,
};

// Lines and fields are texts, so they stop at the text limit; cutting one short
// would hand the caller a line the file does not hold.
void appendByte(Text& text, int byte) {
  if (text.size() >= kMaxTextLength) raiseError(err::kIllegalFunctionCall);
  text.push_back(static_cast<char>(byte));
}

// An unquoted value loses its leading blanks and TABs and its trailing blanks;
// trailing TABs stay.
Text trimField(const Text& value) {
  auto isLeadingSpace = [](char c) { return c == kBlank || c == kTab; };
  std::size_t first = 0;
  while (first < value.size() && isLeadingSpace(value[first])) ++first;
  std::size_t end = value.size();
  while (end > first && value[end - 1] == kBlank) --end;
  return value.substr(first, end - first);
}

}  // namespace

TextReader::TextReader(BlockSource source) : source_(std::move(source)) {}

int TextReader::readChar() {
  if (!moreData_) return kEndOfData;
  if (position_ == count_) {
    std::size_t got = source_(std::span<std::uint8_t>(buffer_));
    if (got == 0) {
      moreData_ = false;
      return kEndOfData;
    }
    count_ = got;
    position_ = 0;
  }
  int byte = buffer_[position_++];
  if (byte == kCtrlZ) {
    --position_;
    moreData_ = false;
    return kEndOfData;
  }
  return byte;
}

void TextReader::putBack() { --position_; }

void TextReader::skipLineFeedAfterCr() {
  int next = readChar();
  if (next != kLineFeed && next != kEndOfData) putBack();
}

Text TextReader::readLine() {
  int c = readChar();
  if (c == kEndOfData) raiseError(err::kInputPastEndOfFile);
  Text line;
  // After an LF a CR no longer ends the line: LF CR is kept as text.
  bool afterLineFeed = false;
  for (; c != kEndOfData; c = readChar()) {
    if (!afterLineFeed && c == kCarriageReturn) {
      skipLineFeedAfterCr();
      return line;
    }
    if (c == kNul) {
      afterLineFeed = false;
      continue;
    }
    appendByte(line, c);
    afterLineFeed = c == kLineFeed;
  }
  return line;
}

Text TextReader::readField() {
  int c = readChar();
  while (c == kBlank) c = readChar();
  if (c == kEndOfData) raiseError(err::kInputPastEndOfFile);
  if (c == kDoubleQuote) return readQuotedField();
  return readUnquotedField(c);
}

// The value runs to the next double quote, line ends and commas included; blanks
// after the closing quote and one separator (comma, or CR with its LF) go with it.
Text TextReader::readQuotedField() {
  Text value;
  int c = readChar();
  for (; c != kEndOfData && c != kDoubleQuote; c = readChar()) {
    if (c != kNul) appendByte(value, c);
  }
  if (c == kEndOfData) return value;
  c = readChar();
  while (c == kBlank) c = readChar();
  if (c == kCarriageReturn) {
    skipLineFeedAfterCr();
  } else if (c != kComma && c != kEndOfData) {
    putBack();
  }
  return value;
}

// The value runs to a comma or CR. LFs are dropped, and a CR right after a dropped
// LF is dropped too, so LF CR does not end a field any more than it ends a line.
Text TextReader::readUnquotedField(int first) {
  Text value;
  bool afterLineFeed = false;
  for (int c = first; c != kEndOfData; c = readChar()) {
    if (c == kComma) break;
    if (c == kCarriageReturn) {
      if (afterLineFeed) {
        afterLineFeed = false;
        continue;
      }
      skipLineFeedAfterCr();
      break;
    }
    afterLineFeed = c == kLineFeed;
    if (c == kLineFeed || c == kNul) continue;
    appendByte(value, c);
  }
  return trimField(value);
}

bool TextReader::atEnd() {
  if (!moreData_) return true;
  if (readChar() == kEndOfData) return true;
  putBack();
  return false;
}

}  // namespace kesmaint
