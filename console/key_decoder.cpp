#include "console/key_decoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/cp437.h"

namespace kesmaint {
namespace {

constexpr unsigned char kNul = 0x00;        // Ctrl+Space, Ctrl+@
constexpr unsigned char kBackspace = 0x08;  // Ctrl+H; what the PC's Backspace gives
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;  // what most terminals send for Backspace
constexpr unsigned char kCsiIntro = '[';
constexpr unsigned char kSs3Intro = 'O';

// An escape sequence longer than this is garbage: its further bytes are swallowed
// without being kept, up to its final byte.
constexpr std::size_t kMaxSequence = 16;

// PC scan codes of extended keys that only this table produces.
namespace pc {
constexpr std::uint8_t kShiftTab = 15;
constexpr std::uint8_t kCtrlUp = 141;
constexpr std::uint8_t kCtrlDown = 145;
constexpr std::uint8_t kCtrlInsert = 146;
constexpr std::uint8_t kCtrlDelete = 147;
constexpr std::uint8_t kAltHome = 151;
constexpr std::uint8_t kAltUp = 152;
constexpr std::uint8_t kAltPageUp = 153;
constexpr std::uint8_t kAltLeft = 155;
constexpr std::uint8_t kAltRight = 157;
constexpr std::uint8_t kAltEnd = 159;
constexpr std::uint8_t kAltDown = 160;
constexpr std::uint8_t kAltPageDown = 161;
constexpr std::uint8_t kAltInsert = 162;
constexpr std::uint8_t kAltDelete = 163;
}  // namespace pc

constexpr Key ext(std::uint8_t scanCode) { return Key{0, scanCode}; }

// Function key n (1 to 12), plain and with Shift, Ctrl or Alt. The PC numbers F1-F10
// in one run per modifier and adds F11 and F12 later, in pairs.
constexpr Key fn(int n) { return ext(static_cast<std::uint8_t>(n <= 10 ? 58 + n : 122 + n)); }
constexpr Key shiftFn(int n) { return ext(static_cast<std::uint8_t>(n <= 10 ? 83 + n : 124 + n)); }
constexpr Key ctrlFn(int n) { return ext(static_cast<std::uint8_t>(n <= 10 ? 93 + n : 126 + n)); }
constexpr Key altFn(int n) { return ext(static_cast<std::uint8_t>(n <= 10 ? 103 + n : 128 + n)); }

struct KeySequence {
  std::string_view bytes;
  Key key;
};

// Every escape sequence we take as a key. Adding a terminal means adding rows.
constexpr KeySequence kSequences[] = {
    // Cursor keys in normal mode: xterm, VT100, rxvt, the Linux console, and
    // tmux or screen running inside any of them.
    {"\033[A", ext(scan::kUp)},
    {"\033[B", ext(scan::kDown)},
    {"\033[C", ext(scan::kRight)},
    {"\033[D", ext(scan::kLeft)},
    {"\033[H", ext(scan::kHome)},
    {"\033[F", ext(scan::kEnd)},
    // Cursor keys in application mode (after DECCKM, which some shells leave set):
    // xterm, VT100 and their descendants.
    {"\033OA", ext(scan::kUp)},
    {"\033OB", ext(scan::kDown)},
    {"\033OC", ext(scan::kRight)},
    {"\033OD", ext(scan::kLeft)},
    {"\033OH", ext(scan::kHome)},
    {"\033OF", ext(scan::kEnd)},
    // Editing keys, VT220 numbering (Find, Insert, Remove, Select, Prev, Next): xterm,
    // rxvt, the Linux console, tmux.
    {"\033[1~", ext(scan::kHome)},
    {"\033[2~", ext(scan::kInsert)},
    {"\033[3~", ext(scan::kDelete)},
    {"\033[4~", ext(scan::kEnd)},
    {"\033[5~", ext(scan::kPageUp)},
    {"\033[6~", ext(scan::kPageDown)},
    // Home and End of rxvt.
    {"\033[7~", ext(scan::kHome)},
    {"\033[8~", ext(scan::kEnd)},
    // F1-F4, VT100 PF1-PF4: xterm and most emulators, tmux.
    {"\033OP", fn(1)},
    {"\033OQ", fn(2)},
    {"\033OR", fn(3)},
    {"\033OS", fn(4)},
    // F1-F4 in VT220 numbering: rxvt, older xterm, PuTTY.
    {"\033[11~", fn(1)},
    {"\033[12~", fn(2)},
    {"\033[13~", fn(3)},
    {"\033[14~", fn(4)},
    // F1-F5 of the Linux console.
    {"\033[[A", fn(1)},
    {"\033[[B", fn(2)},
    {"\033[[C", fn(3)},
    {"\033[[D", fn(4)},
    {"\033[[E", fn(5)},
    // F5-F12 in VT220 numbering (16 and 22 are gaps): xterm, rxvt, the Linux console.
    {"\033[15~", fn(5)},
    {"\033[17~", fn(6)},
    {"\033[18~", fn(7)},
    {"\033[19~", fn(8)},
    {"\033[20~", fn(9)},
    {"\033[21~", fn(10)},
    {"\033[23~", fn(11)},
    {"\033[24~", fn(12)},
    // Shift+Tab (back tab): xterm, rxvt, the Linux console.
    {"\033[Z", ext(pc::kShiftTab)},

    // xterm's modified keys, ESC [ 1 ; m X and ESC [ n ; m ~, with m = 2 for Shift,
    // 3 for Alt, 5 for Ctrl. tmux passes them on. Shift on a cursor or editing key
    // gives the plain key, as the PC's grey keys do.
    {"\033[1;2A", ext(scan::kUp)},
    {"\033[1;2B", ext(scan::kDown)},
    {"\033[1;2C", ext(scan::kRight)},
    {"\033[1;2D", ext(scan::kLeft)},
    {"\033[1;2H", ext(scan::kHome)},
    {"\033[1;2F", ext(scan::kEnd)},
    {"\033[2;2~", ext(scan::kInsert)},
    {"\033[3;2~", ext(scan::kDelete)},
    {"\033[5;2~", ext(scan::kPageUp)},
    {"\033[6;2~", ext(scan::kPageDown)},
    // xterm, Alt with a cursor or editing key.
    {"\033[1;3A", ext(pc::kAltUp)},
    {"\033[1;3B", ext(pc::kAltDown)},
    {"\033[1;3C", ext(pc::kAltRight)},
    {"\033[1;3D", ext(pc::kAltLeft)},
    {"\033[1;3H", ext(pc::kAltHome)},
    {"\033[1;3F", ext(pc::kAltEnd)},
    {"\033[2;3~", ext(pc::kAltInsert)},
    {"\033[3;3~", ext(pc::kAltDelete)},
    {"\033[5;3~", ext(pc::kAltPageUp)},
    {"\033[6;3~", ext(pc::kAltPageDown)},
    // xterm, Ctrl with a cursor or editing key: word moves and line ends in line entry.
    {"\033[1;5A", ext(pc::kCtrlUp)},
    {"\033[1;5B", ext(pc::kCtrlDown)},
    {"\033[1;5C", ext(scan::kCtrlRight)},
    {"\033[1;5D", ext(scan::kCtrlLeft)},
    {"\033[1;5H", ext(scan::kCtrlHome)},
    {"\033[1;5F", ext(scan::kCtrlEnd)},
    {"\033[2;5~", ext(pc::kCtrlInsert)},
    {"\033[3;5~", ext(pc::kCtrlDelete)},
    {"\033[5;5~", ext(scan::kCtrlPageUp)},
    {"\033[6;5~", ext(scan::kCtrlPageDown)},
    // xterm, modified F1-F4 (ESC [ 1 ; m P..S).
    {"\033[1;2P", shiftFn(1)},
    {"\033[1;2Q", shiftFn(2)},
    {"\033[1;2R", shiftFn(3)},
    {"\033[1;2S", shiftFn(4)},
    {"\033[1;3P", altFn(1)},
    {"\033[1;3Q", altFn(2)},
    {"\033[1;3R", altFn(3)},
    {"\033[1;3S", altFn(4)},
    {"\033[1;5P", ctrlFn(1)},
    {"\033[1;5Q", ctrlFn(2)},
    {"\033[1;5R", ctrlFn(3)},
    {"\033[1;5S", ctrlFn(4)},
    // xterm, modified F5-F12 (ESC [ n ; m ~).
    {"\033[15;2~", shiftFn(5)},
    {"\033[17;2~", shiftFn(6)},
    {"\033[18;2~", shiftFn(7)},
    {"\033[19;2~", shiftFn(8)},
    {"\033[20;2~", shiftFn(9)},
    {"\033[21;2~", shiftFn(10)},
    {"\033[23;2~", shiftFn(11)},
    {"\033[24;2~", shiftFn(12)},
    {"\033[15;3~", altFn(5)},
    {"\033[17;3~", altFn(6)},
    {"\033[18;3~", altFn(7)},
    {"\033[19;3~", altFn(8)},
    {"\033[20;3~", altFn(9)},
    {"\033[21;3~", altFn(10)},
    {"\033[23;3~", altFn(11)},
    {"\033[24;3~", altFn(12)},
    {"\033[15;5~", ctrlFn(5)},
    {"\033[17;5~", ctrlFn(6)},
    {"\033[18;5~", ctrlFn(7)},
    {"\033[19;5~", ctrlFn(8)},
    {"\033[20;5~", ctrlFn(9)},
    {"\033[21;5~", ctrlFn(10)},
    {"\033[23;5~", ctrlFn(11)},
    {"\033[24;5~", ctrlFn(12)},

    // rxvt: Shift+arrows (the plain keys on the PC) and Ctrl+arrows.
    {"\033[a", ext(scan::kUp)},
    {"\033[b", ext(scan::kDown)},
    {"\033[c", ext(scan::kRight)},
    {"\033[d", ext(scan::kLeft)},
    {"\033Oa", ext(pc::kCtrlUp)},
    {"\033Ob", ext(pc::kCtrlDown)},
    {"\033Oc", ext(scan::kCtrlRight)},
    {"\033Od", ext(scan::kCtrlLeft)},
    // rxvt: Ctrl with an editing key ends in '^', Shift ends in '$'.
    {"\033[2^", ext(pc::kCtrlInsert)},
    {"\033[3^", ext(pc::kCtrlDelete)},
    {"\033[5^", ext(scan::kCtrlPageUp)},
    {"\033[6^", ext(scan::kCtrlPageDown)},
    {"\033[7^", ext(scan::kCtrlHome)},
    {"\033[8^", ext(scan::kCtrlEnd)},
    {"\033[2$", ext(scan::kInsert)},
    {"\033[3$", ext(scan::kDelete)},
    {"\033[5$", ext(scan::kPageUp)},
    {"\033[6$", ext(scan::kPageDown)},
    {"\033[7$", ext(scan::kHome)},
    {"\033[8$", ext(scan::kEnd)},
    // rxvt: Ctrl+F1-F12.
    {"\033[11^", ctrlFn(1)},
    {"\033[12^", ctrlFn(2)},
    {"\033[13^", ctrlFn(3)},
    {"\033[14^", ctrlFn(4)},
    {"\033[15^", ctrlFn(5)},
    {"\033[17^", ctrlFn(6)},
    {"\033[18^", ctrlFn(7)},
    {"\033[19^", ctrlFn(8)},
    {"\033[20^", ctrlFn(9)},
    {"\033[21^", ctrlFn(10)},
    {"\033[23^", ctrlFn(11)},
    {"\033[24^", ctrlFn(12)},
};

std::optional<Key> lookUp(std::string_view bytes) {
  for (const KeySequence& row : kSequences) {
    if (row.bytes == bytes) return row.key;
  }
  return std::nullopt;
}

// Does `byte` end the sequence that `sequence` (ESC, '[' or 'O', ...) has begun?
// The grammar is ECMA-48's: parameter and intermediate bytes (0x20-0x3F) go on, a
// byte from 0x40 to 0x7E ends it. Two terminals bend it, and we follow them: the
// Linux console's F1-F5 are ESC [ [ and one more byte, and rxvt ends Shift-modified
// keys with '$', which the grammar counts as an intermediate. We never ask the
// terminal anything, so no report that uses '$' as an intermediate can arrive.
bool endsSequence(std::string_view sequence, unsigned char byte) {
  if (sequence[1] == kCsiIntro) {
    if (sequence.size() == 2 && byte == '[') return false;
    if (sequence.size() == 3 && sequence[2] == '[') return true;
    if (byte == '$') return true;
  }
  return byte >= 0x40 && byte <= 0x7E;
}

// Number of bytes of the UTF-8 character that `lead` starts; 0 if it starts none.
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` goes on the UTF-8 character that `pending` has begun. The second
// byte after some leads has a narrower range: below it lie overlong forms (é sent as
// three bytes would slip past any check made on the two-byte form), above it UTF-16
// surrogates or code points past U+10FFFF, none of them a character.
bool continuesUtf8(std::string_view pending, unsigned char byte) {
  if (byte < 0x80 || byte > 0xBF) return false;
  if (pending.size() > 1) return true;
  switch (static_cast<unsigned char>(pending[0])) {
    case 0xE0: return byte >= 0xA0;
    case 0xED: return byte <= 0x9F;
    case 0xF0: return byte >= 0x90;
    case 0xF4: return byte <= 0x8F;
    default: return true;
  }
}

char32_t decodeUtf8(std::string_view bytes) {
  auto byte = [&bytes](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]));
  };
  char32_t glyph = byte(0) & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) glyph = (glyph << 6) | (byte(i) & 0x3F);
  return glyph;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::vector<Key>& out) {
  for (char c : bytes) feedByte(static_cast<unsigned char>(c), out);
}

void KeyDecoder::timeout(std::chrono::nanoseconds quiet, std::vector<Key>& out) {
  if (quiet < kEscapeWait) return;
  if (pending_.size() == 1 && static_cast<unsigned char>(pending_[0]) == kEsc) {
    out.push_back(Key{kEsc, 0});
  }
  pending_.clear();
}

std::optional<std::chrono::nanoseconds> KeyDecoder::waitLeft(
    std::chrono::nanoseconds quiet) const {
  if (pending_.empty()) return std::nullopt;
  return quiet < kEscapeWait ? kEscapeWait - quiet : std::chrono::nanoseconds::zero();
}

void KeyDecoder::feedByte(unsigned char byte, std::vector<Key>& out) {
  if (!pending_.empty()) {
    if (static_cast<unsigned char>(pending_[0]) == kEsc) {
      feedEscape(byte, out);
    } else {
      feedUtf8(byte, out);
    }
    return;
  }
  if (byte == kEsc) {
    pending_.push_back(static_cast<char>(byte));
  } else if (byte >= 0x80 && utf8_) {
    // Only a valid lead byte starts a character; a stray continuation byte is dropped.
    if (utf8Length(byte) != 0) pending_.push_back(static_cast<char>(byte));
  } else if (byte == kDel) {
    out.push_back(Key{kBackspace, 0});
  } else if (byte == kNul) {
    out.push_back(ext(scan::kCtrlAt));
  } else {
    out.push_back(Key{byte, 0});
  }
}

void KeyDecoder::feedEscape(unsigned char byte, std::vector<Key>& out) {
  if (pending_.size() == 1) {
    if (byte == kCsiIntro || byte == kSs3Intro) {
      pending_.push_back(static_cast<char>(byte));
      return;
    }
    // ESC before a byte that begins no sequence: the Esc key, then the byte itself.
    pending_.clear();
    out.push_back(Key{kEsc, 0});
    feedByte(byte, out);
    return;
  }
  if (byte < 0x20 || byte > 0x7E) {
    // A control or 8-bit byte cannot be part of a sequence: the terminal has
    // abandoned this one (or it was cut short); decode the byte afresh.
    pending_.clear();
    feedByte(byte, out);
    return;
  }
  const bool ends = endsSequence(pending_, byte);
  if (pending_.size() < kMaxSequence) pending_.push_back(static_cast<char>(byte));
  if (!ends) return;
  // A complete sequence not in the table is dropped whole.
  if (auto key = lookUp(pending_)) out.push_back(*key);
  pending_.clear();
}

void KeyDecoder::feedUtf8(unsigned char byte, std::vector<Key>& out) {
  if (!continuesUtf8(pending_, byte)) {
    // The character was cut short, or is no character: the byte starts afresh (and
    // a stray continuation byte is dropped there).
    pending_.clear();
    feedByte(byte, out);
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (pending_.size() < utf8Length(static_cast<unsigned char>(pending_[0]))) return;
  const char32_t glyph = decodeUtf8(pending_);
  pending_.clear();
  if (auto code = cp437Byte(glyph); code && *code >= 0x80) out.push_back(Key{*code, 0});
}

}  // namespace kesmaint
