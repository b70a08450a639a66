// The names of the door's files that the reset operations work on, and the
// progress labels the two whole-file passes share.
#pragma once

namespace kesmaint {

// Bare DOS-style names, looked up in the current directory without regard to
// letter case.
inline constexpr char kUserFileName[] = "KESMER.USR";
inline constexpr char kTotalsFileName[] = "KEsmer.ToT";
inline constexpr char kCommentsFileName[] = "KESMER.CMT";
inline constexpr char kTempCommentsFileName[] = "TEMP.CMT";

// The record numbers go just after each label: 17 and 44 characters in.
inline constexpr char kUserProgressLabels[] = "User Record Read:       User Record Cleared:";

}  // namespace kesmaint
