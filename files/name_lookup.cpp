#include "files/name_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace kesmaint {
namespace {

constexpr std::string_view kCurrentDirectory = ".";
constexpr std::string_view kParentDirectory = "..";
constexpr std::string_view kRootDirectory = "/";
constexpr char kHiddenMark = '.';  // names starting with a point are not normal files

bool isKind(int directory, std::string_view name, EntryKind kind) {
  if (name.empty()) return false;
  struct stat info {};
  // Apart from kFileOrLink, a symbolic link counts as what it leads to.
  const int flags = kind == EntryKind::kFileOrLink ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(directory, std::string(name).c_str(), &info, flags) != 0) return false;
  switch (kind) {
    case EntryKind::kAny:
      return true;
    case EntryKind::kDirectory:
      return S_ISDIR(info.st_mode);
    case EntryKind::kNormalFile:
      return S_ISREG(info.st_mode) && name.front() != kHiddenMark;
    case EntryKind::kFileOrLink:
      return !S_ISDIR(info.st_mode);
  }
  return false;
}

FileDescriptor openDirectory(int directory, const char* name, int access) {
  int fd;
  while ((fd = ::openat(directory, name, access | O_DIRECTORY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) return FileDescriptor();
  }
  return FileDescriptor(fd);
}

// The names in `directory` apart from "." and "..". A directory that cannot be
// listed (no read permission) lists as empty; exact names may still be found in it.
std::vector<std::string> listDirectory(int directory) {
  std::vector<std::string> names;
  // The listing needs a descriptor of its own, opened for reading: the stream
  // closes it.
  FileDescriptor readable = openDirectory(directory, ".", O_RDONLY);
  if (!readable.isOpen()) return names;
  DIR* stream = ::fdopendir(readable.get());
  if (stream == nullptr) return names;
  readable.release();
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
  explicit Listing(int directory) : directory_(directory) {}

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
  int directory_;
  std::optional<std::vector<std::string>> names_;
};

// `name` as it stands, then upper-cased, then in any case.
std::optional<std::string> matchName(int directory, Listing& listing, std::string_view typed,
                                     std::string_view upper, EntryKind kind) {
  if (isKind(directory, typed, kind)) return std::string(typed);
  if (upper != typed && isKind(directory, upper, kind)) return std::string(upper);
  return listing.matchIgnoringCase(upper, kind);
}

}  // namespace

std::optional<std::string> findEntry(int directory, const DosElement& element, EntryKind kind) {
  if (element.upper == kCurrentDirectory || element.upper == kParentDirectory) {
    if (kind == EntryKind::kNormalFile || kind == EntryKind::kFileOrLink) return std::nullopt;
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

std::optional<Directory> findDirectory(int door, const DosName& name) {
  if (!name.absolute && name.directories.empty()) return Directory::borrowed(door);
  // O_PATH: a directory only passed through need not be readable, only searchable.
  const std::string start(name.absolute ? kRootDirectory : kCurrentDirectory);
  FileDescriptor current = openDirectory(name.absolute ? AT_FDCWD : door, start.c_str(), O_PATH);
  for (const DosElement& element : name.directories) {
    if (!current.isOpen()) return std::nullopt;
    std::optional<std::string> entry = findEntry(current.get(), element, EntryKind::kDirectory);
    if (!entry) return std::nullopt;
    current = openDirectory(current.get(), entry->c_str(), O_PATH);
  }
  if (!current.isOpen()) return std::nullopt;
  return Directory::owned(std::move(current));
}

std::vector<std::string> findMatchingFiles(int directory, std::string_view pattern) {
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
