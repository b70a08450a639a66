#include "files/name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace kesmaint {
namespace {

constexpr std::string_view kCurrentDirectory = ".";
constexpr std::string_view kParentDirectory = "..";
constexpr char kHiddenMark = '.';  // names starting with a point are not normal files

bool isKind(const std::string& directory, std::string_view name, EntryKind kind) {
  if (name.empty()) return false;
  struct stat info {};
  // stat follows a symbolic link: what counts is what the name leads to.
  if (::stat(joinPath(directory, name).c_str(), &info) != 0) return false;
  switch (kind) {
    case EntryKind::kAny:
      return true;
    case EntryKind::kDirectory:
      return S_ISDIR(info.st_mode);
    case EntryKind::kNormalFile:
      return S_ISREG(info.st_mode) && name.front() != kHiddenMark;
  }
  return false;
}

// The names in `directory` apart from "." and "..". A directory that cannot be
// listed (no read permission) lists as empty; exact names may still be found in it.
std::vector<std::string> listDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name != kCurrentDirectory && name != kParentDirectory) names.emplace_back(name);
  }
  ::closedir(stream);
  return names;
}

// The directory's entries, read once and only when an exact name was not there.
class Listing {
 public:
  explicit Listing(const std::string& directory) : directory_(directory) {}

  // The entry of `kind` whose name equals `name` ignoring case, the lowest in byte
  // order when several differ only in case.
  std::optional<std::string> matchIgnoringCase(std::string_view name, EntryKind kind) {
    if (!names_) names_ = listDirectory(directory_);
    std::optional<std::string> best;
    for (const std::string& entry : *names_) {
      if (!equalsIgnoringCase(entry, name) || (best && entry >= *best)) continue;
      if (isKind(directory_, entry, kind)) best = entry;
    }
    return best;
  }

 private:
  const std::string& directory_;
  std::optional<std::vector<std::string>> names_;
};

// `name` as it stands, then upper-cased, then in any case.
std::optional<std::string> matchName(const std::string& directory, Listing& listing,
                                     std::string_view typed, std::string_view upper,
                                     EntryKind kind) {
  if (isKind(directory, typed, kind)) return std::string(typed);
  if (upper != typed && isKind(directory, upper, kind)) return std::string(upper);
  return listing.matchIgnoringCase(upper, kind);
}

}  // namespace

std::string joinPath(const std::string& directory, std::string_view entry) {
  if (directory == kCurrentDirectory) return std::string(entry);
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += entry;
  return path;
}

std::optional<std::string> findEntry(const std::string& directory, const DosElement& element,
                                     EntryKind kind) {
  if (element.upper == kCurrentDirectory || element.upper == kParentDirectory) {
    if (kind == EntryKind::kNormalFile) return std::nullopt;
    return element.upper;
  }
  Listing listing(directory);
  if (auto found = matchName(directory, listing, element.typed, element.upper, kind)) {
    return found;
  }
  std::string fitted = fitElement(element.upper);
  if (fitted == element.upper) return std::nullopt;
  return matchName(directory, listing, fitted, fitted, kind);
}

std::optional<std::string> findDirectory(const DosName& name) {
  std::string directory(name.absolute ? "/" : kCurrentDirectory);
  for (const DosElement& element : name.directories) {
    std::optional<std::string> entry = findEntry(directory, element, EntryKind::kDirectory);
    if (!entry) return std::nullopt;
    directory = joinPath(directory, *entry);
  }
  return directory;
}

std::vector<std::string> findMatchingFiles(const std::string& directory, std::string_view pattern) {
  std::vector<std::string> matches;
  for (std::string& name : listDirectory(directory)) {
    if (matchesWildcard(pattern, name) && isKind(directory, name, EntryKind::kNormalFile)) {
      matches.push_back(std::move(name));
    }
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace kesmaint
