// A small door directory for the fault tests, and what a reset must leave in it.
//
// Five user records (every mark set but a few) followed by 86 bytes that form no
// record; a totals file of one record and 100 bytes more; six comment records whose
// kesmer numbers are 2, 1, 2, 3, 512 (bytes 00h 02h) and 11; and a TEMP.CMT left by
// an earlier run. Every byte that belongs to the door holds a pattern of its own.
#pragma once

#include <string>
#include <vector>

#include "tests/support/door_files.h"

namespace kesmaint::door {

inline constexpr int kFixtureUsers = 5;
inline constexpr int kFixtureKesmer = 2;  // the kesmer choice 2 resets

// The fixture's files as the door left them.
DoorSnapshot fixtureState();

// The fixture after a successful reset of `scope` (0: every kesmer, as choice 3; n:
// kesmer n, as choice 2).
DoorSnapshot resetState(const DoorSnapshot& before, int scope);

// Compares `after` (left by a run that failed part-way) with `before` and with
// `done`, the files of a finished reset: every user record and every kesmer's totals
// either done or untouched, in the reset's order (a record or block is done only when
// all before it are), the door's bytes untouched, and the comments file either the
// whole old set or the whole new one. Returns what is wrong, one entry per fault.
std::vector<std::string> partialResetFaults(const DoorSnapshot& before, const DoorSnapshot& done,
                                            const DoorSnapshot& after, int scope);

}  // namespace kesmaint::door
