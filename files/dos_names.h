// File names as the door and its operator write them: DOS names, matched without
// regard to letter case, on a file system where case counts.
//
// A name is split into path elements at `\` or `/`. Each element is kept as typed
// and upper-cased; matching it against a directory (name_lookup.h) tries the element
// as it stands first, so that a long Linux name works when written out, and only then
// its 8.3 form (fitElement), which is also the name a file is created under.
//
// Refused: a control character, a double quote or one of + , : ; < = > [ ] |
// (error 64), a wildcard where none may be (64), and a drive letter (68), since no
// drive exists here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kesmaint {

struct DosElement {
  std::string typed;  // as the caller wrote it
  std::string upper;  // a to z made capitals
};

struct DosName {
  bool absolute = false;                // starts at the root
  std::vector<DosElement> directories;  // the path before the last element
  DosElement last;                      // empty when the name ends in a separator
  bool wildcard = false;                // the last element holds * or ?
};

enum class Wildcards { kRefused, kAllowedInLastElement };

// Splits and checks `name`; raises 64 (bad character, misplaced wildcard, a
// wildcard pattern with two points) or 68 (a drive letter).
DosName parseDosName(std::string_view name, Wildcards wildcards);

// The 8.3 form of an upper-cased element: when no point ends the base within eight
// characters, one is put in before the ninth; extension characters beyond the third
// are dropped; a second point raises 64. "ABCDEFGHIJKL" gives "ABCDEFGH.IJK", and
// "ABCDEFGHIJ.TXT" (ABCDEFGH.IJ.TXT) is refused.
std::string fitElement(std::string_view element);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Whether a directory entry's name matches a wildcard element, ignoring case. The
// pattern and the name are each split at their (last) point into a base and an
// extension, matched part by part: `*` matches any run, `?` one character or
// nothing at the end of the part. So "*.*" matches every name, "*" only names
// without an extension, "*.TXT" also "configuration.txt".
bool matchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace kesmaint
