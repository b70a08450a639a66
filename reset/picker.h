// The kesmer picker: lists the kesmers of the door's menu file and asks which
// one to clear.
//
// "KESMER.MNU" is a text file of entries of two fields each (read field by
// field): the kesmer's title, then a field this program does not use. An
// entry's place in the file is its kesmer number.
#pragma once

#include <string_view>

#include "common/text.h"
#include "console/console.h"
#include "files/file_table.h"

namespace kesmaint {

inline constexpr char kMenuFileName[] = "KESMER.MNU";

// "(", k two wide, ") " and the title: "( 3) Pets", "(10) Pets".
Text kesmerListLine(int k, std::string_view title);

// Draws the list and the prompt until the operator types a number from 1 to the
// number of entries listed, and at most 10: the door's records hold no more
// kesmers, so a longer menu is listed whole but its entries past 10 cannot be
// chosen. Returns only with such a number; there is no way back from here.
int pickKesmer(Console& console, FileTable& files);

// The highest number the picker accepts, reading the menu file as it does: the
// entries listed, at most 10; 0 for a menu file without entries.
int pickableKesmers(FileTable& files);

}  // namespace kesmaint
