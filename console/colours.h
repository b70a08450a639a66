// The PC's text colours by their numbers, as setColour takes them (foreground on
// background).
#pragma once

namespace kesmaint::colour {

inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kRed = 4;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;

}  // namespace kesmaint::colour
