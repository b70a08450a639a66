// The PC code page as pictures: which Unicode character shows each of the 256 bytes,
// and back. The screen stores code-page bytes; only the renderer and the key decoder
// translate, and only when the terminal speaks UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kesmaint {

// The character the PC shows for `byte`, the symbols of the control codes included
// (1 is a smiling face, 127 a house). Byte 0 gives U+0000: it shows as a blank.
char32_t cp437Glyph(std::uint8_t byte);

// The code-page byte that shows `glyph`, if any (byte 0 is never given).
std::optional<std::uint8_t> cp437Byte(char32_t glyph);

// Appends `glyph` to `out` in UTF-8.
void appendUtf8(std::string& out, char32_t glyph);

}  // namespace kesmaint
