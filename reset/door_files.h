// The names of the door's files that the reset operations work on, and the
// progress labels the two whole-file passes share.
#pragma once

#include "files/door_file_names.h"

namespace kesmaint {

// The record numbers go just after each label: 17 and 44 characters in.
inline constexpr char kUserProgressLabels[] = "User Record Read:       User Record Cleared:";

}  // namespace kesmaint
