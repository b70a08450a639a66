#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kesmaint {
namespace {

using std::chrono::milliseconds;
constexpr auto kQuiet = KeyDecoder::kEscapeWait;

Key ch(int code) { return Key{static_cast<std::uint8_t>(code), 0}; }
Key ext(int scanCode) { return Key{0, static_cast<std::uint8_t>(scanCode)}; }

const Key kEsc = ch(27);
const Key kEnter = ch(13);

struct Case {
  std::string bytes;
  std::vector<Key> keys;
};

std::vector<Key> decode(const std::string& bytes, bool utf8 = true) {
  KeyDecoder decoder(utf8);
  std::vector<Key> keys;
  decoder.feed(bytes, keys);
  EXPECT_FALSE(decoder.pending()) << "left pending";
  return keys;
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == 0x1B) {
      out += "ESC ";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x" + std::to_string(c) + " ";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Each terminal family's sequences, whole and in one piece.
const std::vector<Case> kFamilies = {
    // Characters and control keys as the terminal sends them in raw mode.
    {"aZ~ ", {ch('a'), ch('Z'), ch('~'), ch(' ')}},
    {"\r", {kEnter}},
    {"\n", {ch(10)}},
    {"\t", {ch(9)}},
    {"\x03", {ch(3)}},                 // Ctrl+C: a key, not a signal
    {"\x7f", {ch(8)}},                 // Backspace on most terminals
    {"\x08", {ch(8)}},                 // Ctrl+H, Backspace on some
    {std::string(1, '\0'), {ext(3)}},  // Ctrl+Space: Ctrl+@, never Ctrl+Break
    // xterm, normal cursor mode.
    {"\033[A\033[B\033[C\033[D", {ext(72), ext(80), ext(77), ext(75)}},
    {"\033[H\033[F", {ext(71), ext(79)}},
    // xterm, application cursor mode.
    {"\033OA\033OB\033OC\033OD\033OH\033OF",
     {ext(72), ext(80), ext(77), ext(75), ext(71), ext(79)}},
    // xterm F1-F4 and F5-F12.
    {"\033OP\033OQ\033OR\033OS", {ext(59), ext(60), ext(61), ext(62)}},
    {"\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~",
     {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68)}},
    {"\033[23~\033[24~", {ext(133), ext(134)}},
    // VT220 editing keys.
    {"\033[1~\033[2~\033[3~\033[4~\033[5~\033[6~",
     {ext(71), ext(82), ext(83), ext(79), ext(73), ext(81)}},
    // rxvt: Home and End, F1-F4, Ctrl and Shift forms.
    {"\033[7~\033[8~", {ext(71), ext(79)}},
    {"\033[11~\033[14~", {ext(59), ext(62)}},
    {"\033Od\033Oc\033Oa\033Ob", {ext(115), ext(116), ext(141), ext(145)}},
    {"\033[a\033[d", {ext(72), ext(75)}},
    {"\033[7^\033[8^\033[6^\033[5^\033[2^", {ext(119), ext(117), ext(118), ext(132), ext(146)}},
    {"\033[3$\033[7$", {ext(83), ext(71)}},
    {"\033[11^\033[24^", {ext(94), ext(138)}},
    // Linux console F1-F5.
    {"\033[[A\033[[B\033[[C\033[[D\033[[E", {ext(59), ext(60), ext(61), ext(62), ext(63)}},
    // xterm modified keys: Ctrl, Shift, Alt.
    {"\033[1;5D\033[1;5C\033[1;5H\033[1;5F", {ext(115), ext(116), ext(119), ext(117)}},
    {"\033[6;5~\033[5;5~\033[1;5A", {ext(118), ext(132), ext(141)}},
    {"\033[1;2D\033[3;2~", {ext(75), ext(83)}},
    {"\033[1;3D\033[6;3~", {ext(155), ext(161)}},
    {"\033[1;2P\033[24;2~\033[1;5P\033[21;5~\033[1;3S\033[23;3~",
     {ext(84), ext(136), ext(94), ext(103), ext(107), ext(139)}},
    {"\033[Z", {ext(15)}},
    // Unknown sequences vanish whole; what follows them is decoded as usual.
    {"\033[99~x", {ch('x')}},
    {"\033[1;8D\033[200~y", {ch('y')}},
    {"\033Ox\033[?1;2c\033[<0;12;5Mz", {ch('z')}},
    {"\033[[Zq", {ch('q')}},
    {"\033[" + std::string(40, '1') + "A" + "b", {ch('b')}},
    // ESC before a byte that starts no sequence: Esc, then the byte.
    {"\033x", {kEsc, ch('x')}},
    {"\033\r", {kEsc, kEnter}},
    {"\033\033[A", {kEsc, ext(72)}},
    // A sequence cut off by a control byte: dropped, the control byte kept.
    {"\033[1;\r", {kEnter}},
    {"\033O\x03", {ch(3)}},
    // UTF-8 characters the code page holds above 127; the rest dropped.
    {"\xC3\xA9", {ch(130)}},                   // é
    {"\xC3\x87\xC3\xBC", {ch(128), ch(129)}},  // Ç ü
    {"\xE2\x96\x92", {ch(177)}},               // ▒
    {"\xCE\xB1\xC2\xA0", {ch(224), ch(255)}},  // α, no-break space
    {"\xE2\x82\xAC", {}},                      // € is not in the code page
    {"\xE2\x98\xBA\xE2\x99\xAA", {}},  // ☺ ♪: pictures of Ctrl+A and Enter, not those keys
    {"\xF0\x9F\x98\x80", {}},          // an emoji
    {"\xFF\x80\xBFk", {ch('k')}},      // bytes that start no character
    {"\xC3k", {ch('k')}},              // a character cut short
    // Malformed UTF-8 is refused, never taken for the character it imitates.
    {"\xC1\xA9k", {ch('k')}},          // é (U+E9) as an overlong two-byte form
    {"\xE0\x83\xA9k", {ch('k')}},      // é in three bytes
    {"\xF0\x80\x83\xA9k", {ch('k')}},  // é in four bytes
    {"\xE0\x81\x81", {}},             // 'A' in three bytes: not a letter either
    {"\xED\xA0\x80\xED\xBF\xBFk", {ch('k')}},  // UTF-16 surrogates
    {"\xF4\x90\x80\x80k", {ch('k')}},  // past U+10FFFF
    {"\xE0\xA0\x80\xF0\x90\x80\x80k", {ch('k')}},  // shortest forms, not in the code page
};

// Every sequence of every family gives its keys, whole and in one piece.
TEST(KeyDecoder, TerminalFamilies) {
  for (const Case& c : kFamilies) {
    SCOPED_TRACE(printable(c.bytes));
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

// The terminal may deliver a sequence in any number of reads: every split point and
// byte-by-byte feeding give the same keys.
TEST(KeyDecoder, SplitAnywhere) {
  for (const Case& c : kFamilies) {
    SCOPED_TRACE(printable(c.bytes));
    for (std::size_t split = 1; split < c.bytes.size(); ++split) {
      KeyDecoder decoder;
      std::vector<Key> keys;
      decoder.feed(c.bytes.substr(0, split), keys);
      decoder.feed(c.bytes.substr(split), keys);
      EXPECT_EQ(keys, c.keys) << "split at " << split;
    }
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (char byte : c.bytes) decoder.feed(std::string(1, byte), keys);
    EXPECT_EQ(keys, c.keys) << "byte by byte";
  }
}

// A lone ESC waits for what may follow; only a quiet spell of the full wait makes
// it the Esc key, and the decoder says how much of the wait is left.
TEST(KeyDecoder, LoneEscapeAfterQuiet) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  EXPECT_EQ(decoder.waitLeft(milliseconds(0)), std::nullopt);
  decoder.feed("a\033", keys);
  EXPECT_EQ(keys, std::vector<Key>{ch('a')});
  EXPECT_EQ(decoder.waitLeft(milliseconds(0)), kQuiet);
  EXPECT_EQ(decoder.waitLeft(kQuiet - milliseconds(1)), milliseconds(1));
  decoder.timeout(kQuiet - milliseconds(1), keys);
  EXPECT_EQ(keys, std::vector<Key>{ch('a')});
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.waitLeft(kQuiet), milliseconds(0));
  EXPECT_EQ(decoder.waitLeft(kQuiet * 10), milliseconds(0));
  decoder.timeout(kQuiet, keys);
  EXPECT_EQ(keys, (std::vector<Key>{ch('a'), kEsc}));
  EXPECT_FALSE(decoder.pending());

  // A spell just short of the wait leaves the ESC to start a sequence.
  keys.clear();
  decoder.feed("\033", keys);
  decoder.timeout(kQuiet - milliseconds(1), keys);
  decoder.feed("[D", keys);
  EXPECT_EQ(keys, std::vector<Key>{ext(75)});

  // A timeout with nothing pending gives nothing.
  keys.clear();
  decoder.timeout(kQuiet, keys);
  EXPECT_TRUE(keys.empty());
}

// An unfinished sequence at the quiet spell is dropped: none of it becomes text.
TEST(KeyDecoder, UnfinishedSequenceDropped) {
  for (std::string partial : {"\033[", "\033O", "\033[1;5", "\033[[", "\xE2\x96"}) {
    SCOPED_TRACE(printable(partial));
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(partial, keys);
    EXPECT_TRUE(decoder.pending());
    decoder.timeout(kQuiet, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(decoder.pending());
    decoder.feed("a", keys);
    EXPECT_EQ(keys, std::vector<Key>{ch('a')});
  }
}

// reset() forgets half a sequence, as when the key buffer is emptied.
TEST(KeyDecoder, ResetForgetsPending) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed("\033[1", keys);
  decoder.reset();
  EXPECT_FALSE(decoder.pending());
  decoder.feed(";5D", keys);
  EXPECT_EQ(keys, (std::vector<Key>{ch(';'), ch('5'), ch('D')}));
}

// A terminal without UTF-8 sends code-page bytes as they are.
TEST(KeyDecoder, EightBitBytesWithoutUtf8) {
  EXPECT_EQ(decode("\x82\xE9\xFF", /*utf8=*/false), (std::vector<Key>{ch(130), ch(233), ch(255)}));
  EXPECT_EQ(decode("\033[A\x7f", /*utf8=*/false), (std::vector<Key>{ext(72), ch(8)}));
}

}  // namespace
}  // namespace kesmaint
