// The sequential reader behind every text file: the configuration file, question
// files and the kesmer menu file are all understood through these rules.
//
// The data is pulled in blocks of 512 bytes and ends at the physical end of the file
// or at the first Ctrl-Z, whichever comes first; nothing after a Ctrl-Z is ever
// delivered. A line ends at CR LF or a lone CR; a lone LF stays inside the line, and
// so does the pair LF CR. NUL bytes are dropped. Fields are comma-separated values,
// optionally in double quotes (see readField).
//
// Lines and fields grow as needed up to the text limit of 32,767 bytes; one longer
// than that raises error 5 rather than being cut or split, since the question file
// checker measures line lengths and must not see a shortened line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "common/text.h"

namespace kesmaint {

inline constexpr std::size_t kTextBlockSize = 512;

// Fills the front of `block` with the file's next bytes and returns how many it
// put there; 0 means the physical end of the file. Failures are raised.
using BlockSource = std::function<std::size_t(std::span<std::uint8_t> block)>;

class TextReader {
 public:
  explicit TextReader(BlockSource source);

  // One line without its line end. Error 62 when no character is left.
  Text readLine();
  // One comma-separated field. Error 62 when the data ends before the field starts.
  Text readField();
  // True when no character is left; looks one character ahead, consumes nothing.
  bool atEnd();

 private:
  // The next byte (0..255), or kEndOfData.
  int readChar();
  // Steps back over the byte readChar just delivered, which is still in the buffer.
  void putBack();
  // After a CR that ends a line or field: consumes one LF directly after it.
  void skipLineFeedAfterCr();
  Text readQuotedField();
  Text readUnquotedField(int first);

  static constexpr int kEndOfData = -1;

  BlockSource source_;
  std::array<std::uint8_t, kTextBlockSize> buffer_{};
  std::size_t count_ = 0;     // valid bytes in buffer_
  std::size_t position_ = 0;  // next byte to deliver
  bool moreData_ = true;      // cleared for good at the end of the data
};

}  // namespace kesmaint
