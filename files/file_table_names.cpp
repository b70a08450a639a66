// The file services that work on names rather than file numbers: the existence
// test, deleting, renaming, and putting a new file in place of an old one.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "files/dos_names.h"
#include "files/file_errors.h"
#include "files/file_table.h"
#include "files/file_table_impl.h"
#include "files/name_lookup.h"

namespace kesmaint {
namespace {

// What an empty last element ("", "DATA\") stands for in the existence test.
constexpr std::string_view kAllFiles = "*.*";

// A name without wildcards that must end in a file name.
DosName parsePlainName(std::string_view name) {
  if (name.empty()) raiseError(err::kBadFileNameOrNumber);
  DosName dosName = parseDosName(name, Wildcards::kRefused);
  if (dosName.last.upper.empty()) raiseError(err::kBadFileName);
  return dosName;
}

std::string directoryOf(const DosName& name) {
  std::optional<std::string> directory = findDirectory(name);
  if (!directory) raiseError(err::kPathNotFound);
  return *directory;
}

// Paths of the normal files that `name` (wildcards allowed) matches in `directory`.
std::vector<std::string> matchingFiles(const DosName& name, const std::string& directory) {
  std::vector<std::string> paths;
  if (name.wildcard) {
    for (const std::string& entry : findMatchingFiles(directory, name.last.upper)) {
      paths.push_back(joinPath(directory, entry));
    }
  } else if (auto entry = findEntry(directory, name.last, EntryKind::kNormalFile)) {
    paths.push_back(joinPath(directory, *entry));
  }
  return paths;
}

// Deletes what `name` matches; false when nothing does and that is allowed.
// `isOpenHere` tells whether this program holds the file at a path open.
bool deleteMatching(std::string_view name, bool missingIsError,
                    const std::function<bool(const std::string&)>& isOpenHere) {
  if (name.empty()) raiseError(err::kBadFileNameOrNumber);
  DosName dosName = parseDosName(name, Wildcards::kAllowedInLastElement);
  if (dosName.last.upper.empty()) raiseError(err::kBadFileName);
  std::vector<std::string> paths = matchingFiles(dosName, directoryOf(dosName));
  if (paths.empty()) {
    if (missingIsError) raiseError(err::kFileNotFound);
    return false;
  }
  // One match after the other, as a wildcard delete goes: a file open here stops
  // the deleting at that file.
  for (const std::string& path : paths) {
    if (isOpenHere(path)) raiseError(err::kFileAlreadyOpen);
    if (::unlink(path.c_str()) == 0) continue;
    // Gone in the meantime (the door deleted it): that is what was asked for.
    if (errno == ENOENT && !missingIsError) continue;
    raiseFileError(FileOp::kDelete, errno);
  }
  return true;
}

// Renames without ever replacing a file: the existence test before may be out of
// date by the time of the rename, and a file of the door must not vanish under it.
void renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  // A file system without RENAME_NOREPLACE: the existence test has to do.
  if (errno == EINVAL || errno == ENOSYS) {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
  }
  raiseFileError(FileOp::kRename, errno);
}

// Makes a rename in `directory` durable: until the directory itself is synced, a
// crash may bring back the old entry.
void syncDirectory(const std::string& directory) {
  int fd;
  while ((fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) raiseFileError(FileOp::kSync, errno);
  }
  FileDescriptor descriptor(fd);
  while (::fsync(descriptor.get()) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a directory; they have nothing to make durable.
    if (errno == EINVAL) return;
    raiseFileError(FileOp::kSync, errno);
  }
}

}  // namespace

bool fileExists(std::string_view name) {
  DosName dosName = parseDosName(name, Wildcards::kAllowedInLastElement);
  std::optional<std::string> directory = findDirectory(dosName);
  if (!directory) return false;
  if (dosName.last.upper.empty()) return !findMatchingFiles(*directory, kAllFiles).empty();
  return !matchingFiles(dosName, *directory).empty();
}

void FileTable::deleteFile(std::string_view name) {
  deleteMatching(name, true,
                 [this](const std::string& path) { return impl_->holdsOpenPath(path); });
}

bool FileTable::deleteFileIfPresent(std::string_view name) {
  return deleteMatching(name, false,
                        [this](const std::string& path) { return impl_->holdsOpenPath(path); });
}

namespace {

// The path of the normal file a plain name names; 53 when there is none.
std::string existingFilePath(const DosName& name) {
  const std::string directory = directoryOf(name);
  const std::optional<std::string> entry = findEntry(directory, name.last, EntryKind::kNormalFile);
  if (!entry) raiseError(err::kFileNotFound);
  return joinPath(directory, *entry);
}

}  // namespace

void FileTable::renameFile(std::string_view oldName, std::string_view newName) {
  const std::string fromPath = existingFilePath(parsePlainName(oldName));
  DosName to = parsePlainName(newName);
  std::string toDirectory = directoryOf(to);
  std::optional<std::string> toEntry = findEntry(toDirectory, to.last, EntryKind::kAny);

  if (impl_->holdsOpenPath(fromPath)) raiseError(err::kFileAlreadyOpen);
  if (toEntry) {
    if (impl_->holdsOpenPath(joinPath(toDirectory, *toEntry))) raiseError(err::kFileAlreadyOpen);
    raiseError(err::kFileAlreadyExists);
  }
  renameWithoutReplacing(fromPath, joinPath(toDirectory, fitElement(to.last.upper)));
}

void FileTable::linkFile(std::string_view existing, std::string_view newName) {
  const std::string fromPath = existingFilePath(parsePlainName(existing));
  DosName to = parsePlainName(newName);
  std::string toDirectory = directoryOf(to);
  if (findEntry(toDirectory, to.last, EntryKind::kAny)) raiseError(err::kFileAlreadyExists);
  // A new name that the existence test missed is refused as a replace would be.
  if (::link(fromPath.c_str(), joinPath(toDirectory, fitElement(to.last.upper)).c_str()) != 0) {
    raiseFileError(FileOp::kReplace, errno);
  }
}

namespace {

// The new file takes the place of the old one for the door too: it gets the old
// file's permissions and, where this program may give it, its owner and group, so
// that a door running as another user can still write to it. Best effort: a file
// that cannot be given them keeps its own, which is no reason to stop.
void keepOwnerAndMode(const std::string& fromPath, const std::string& toPath) {
  struct stat old {};
  if (::stat(toPath.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  (void)::chown(fromPath.c_str(), old.st_uid, old.st_gid);
  (void)::chmod(fromPath.c_str(), old.st_mode & 07777);
}

}  // namespace

void FileTable::replaceFile(std::string_view source, std::string_view target) {
  const DosName from = parsePlainName(source);
  const std::string fromDirectory = directoryOf(from);
  const std::string fromPath = existingFilePath(from);
  DosName to = parsePlainName(target);
  // The target keeps its name on disk, letter case and all, so that the door finds
  // it under the name it knows.
  std::string toDirectory = directoryOf(to);
  std::optional<std::string> toEntry = findEntry(toDirectory, to.last, EntryKind::kAny);
  std::string toPath = joinPath(toDirectory, toEntry ? *toEntry : fitElement(to.last.upper));

  if (impl_->holdsOpenPath(fromPath)) raiseError(err::kFileAlreadyOpen);
  keepOwnerAndMode(fromPath, toPath);
  keepOwnerAndMode(fromPath, toPath);
  // One rename(2): at every instant the target name holds the old file or the new
  // one, never nothing and never half of either. No delete comes first.
  if (::rename(fromPath.c_str(), toPath.c_str()) != 0) raiseFileError(FileOp::kReplace, errno);
  syncDirectory(toDirectory);
  if (fromDirectory != toDirectory) syncDirectory(fromDirectory);
}

}  // namespace kesmaint
