// Finds the directory entry a DOS name stands for.
//
// An element is matched without regard to case: first as written (the exact
// spelling, then any spelling that differs only in case, the lowest in byte order
// when several do), and when nothing matches, in its 8.3 form the same way. So
// "door.cfg" finds DOOR.CFG or Door.Cfg, a long Linux name works when written out
// in full, and ABCDEFGHIJKL finds ABCDEFGH.IJK.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_names.h"

namespace kesmaint {

enum class EntryKind {
  kAny,  // whatever the entry is
  kDirectory,
  kNormalFile,  // a regular file whose name does not start with a point
};

// The directory that the path of `name` leads to ("." for the current one); nullopt
// when one of its directories does not exist.
std::optional<std::string> findDirectory(const DosName& name);

// The on-disk name of the entry of `kind` in `directory` that `element` names.
std::optional<std::string> findEntry(const std::string& directory, const DosElement& element,
                                     EntryKind kind);

// The normal files of `directory` that the wildcard element `pattern` matches, in
// byte order of their names.
std::vector<std::string> findMatchingFiles(const std::string& directory, std::string_view pattern);

std::string joinPath(const std::string& directory, std::string_view entry);

}  // namespace kesmaint
