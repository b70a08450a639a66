// The names of the door's files that this program changes, and of the one file of
// its own that stands for the whole door directory: bare DOS-style names, looked up
// in the door directory without regard to letter case.
#pragma once

namespace kesmaint {

inline constexpr char kUserFileName[] = "KESMER.USR";
inline constexpr char kTotalsFileName[] = "KEsmer.ToT";
inline constexpr char kCommentsFileName[] = "KESMER.CMT";
inline constexpr char kTempCommentsFileName[] = "TEMP.CMT";

// Locked by every run that changes the door's files (see MaintenanceLock). Never
// deleted: a lock lives on an open file, and a file deleted and made again while
// one run holds it would let a second run lock the new one beside it.
inline constexpr char kMaintenanceLockFileName[] = "KESMAINT.LCK";

}  // namespace kesmaint
