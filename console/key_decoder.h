// KeyDecoder: the bytes a terminal sends for key presses, turned into PC keys.
//
// Pure: bytes go in through feed(), the caller tells timeout() how long the terminal
// has been quiet since, keys come out. The decoder decides when a quiet spell settles
// what is pending; it never reads the terminal and never looks at a clock, so a test
// can feed any split of any sequence and any quiet spell without sleeping.
//
// What comes out:
//   - A printable byte is that character; a control byte (Ctrl+letter, Tab, Enter)
//     is the character of that code, except DEL (127), which most terminals send for
//     Backspace and which becomes Backspace (8), and NUL (Ctrl+Space), which becomes
//     the PC's Ctrl+@ key (code 0, scan 3) rather than a code 0 with scan 0, which
//     would read as Ctrl+Break.
//   - A sequence from the table in key_decoder.cpp is its PC key. Any other escape
//     sequence is swallowed whole: no part of it is ever typed as text.
//   - ESC followed by a byte that starts no sequence (anything but '[' or 'O') is the
//     Esc key, then that byte as usual. Terminals send Alt+x as ESC x, but so does a
//     fast Esc-then-x, and losing the Esc would be worse than missing an Alt key the
//     program has no use for.
//   - With UTF-8 input, a character that the PC code page holds in 128-255 becomes
//     that byte (é is 130); every other non-ASCII character is dropped. The pictures
//     of the control codes (a smiling face is byte 1) are not taken back: typing one
//     must not act as Ctrl+A or, for a note (13), as Enter. Without UTF-8, bytes
//     128-255 are taken as code-page characters as they are.
//
// After a quiet spell of kEscapeWait: a lone pending ESC is the Esc key (27); any
// other unfinished sequence or UTF-8 character is dropped.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"

namespace kesmaint {

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence before it counts as the Esc
  // key. Terminals send a key's sequence in one write; over a slow link its bytes can
  // still arrive apart, and 50 ms covers that without making Esc feel slow.
  static constexpr std::chrono::milliseconds kEscapeWait{50};

  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  // Decodes `bytes`, appending every key they complete to `out`.
  void feed(std::string_view bytes, std::vector<Key>& out);
  // The terminal has been quiet for `quiet` since the last byte fed: from
  // kEscapeWait on, settles what is pending; before that, does nothing.
  void timeout(std::chrono::nanoseconds quiet, std::vector<Key>& out);
  // How much longer than `quiet` what is pending waits for its next byte: nullopt
  // when nothing is pending, zero when timeout() would settle it now.
  std::optional<std::chrono::nanoseconds> waitLeft(std::chrono::nanoseconds quiet) const;
  // True while part of a sequence or character waits for its next byte.
  bool pending() const { return !pending_.empty(); }
  // Forgets what is pending (the key buffer is being emptied).
  void reset() { pending_.clear(); }

 private:
  void feedByte(unsigned char byte, std::vector<Key>& out);
  void feedEscape(unsigned char byte, std::vector<Key>& out);
  void feedUtf8(unsigned char byte, std::vector<Key>& out);

  bool utf8_;
  // The bytes of an unfinished escape sequence (starting with ESC) or UTF-8 character.
  std::string pending_;
};

}  // namespace kesmaint
