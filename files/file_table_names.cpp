// The file services that work on names rather than on one open file: the existence
// test, deleting, and putting a new file in place of an old one.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// The normal files that `name` (wildcards allowed) matches in `directory`.
std::vector<std::string> matchingFiles(const DosName& name, int directory) {
  if (name.wildcard) return findMatchingFiles(directory, name.last.upper);
  std::vector<std::string> entries;
  if (auto entry = findEntry(directory, name.last, EntryKind::kNormalFile)) {
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// Makes a change to `directory` durable: until the directory itself is synced, a
// crash may bring back the old entry.
void syncDirectory(int directory) {
  int fd;
  // The table's descriptors are O_PATH, which cannot be synced: one to read.
  while ((fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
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

// The new file takes the place of the old one for the door too: it gets the old
// file's permissions and, where this program may give it, its owner and group, so
// that a door running as another user can still write to it. Done on the
// descriptors, never by name, so that nothing else can be given them.
void keepOwnerAndMode(int from, int to) {
  struct stat old {};
  if (::fstat(to, &old) != 0 || !S_ISREG(old.st_mode)) return;
  giveOwnerAndMode(from, old);
}

}  // namespace

void giveOwnerAndMode(int file, const struct stat& like) {
  (void)::fchown(file, like.st_uid, like.st_gid);
  // After the owner: a change of owner clears the set-user and set-group bits.
  (void)::fchmod(file, like.st_mode & 07777);
}

void removeEntry(int directory, const std::string& entry) {
  if (::unlinkat(directory, entry.c_str(), 0) != 0 && errno != ENOENT) {
    raiseFileError(FileOp::kDelete, errno);
  }
}

bool FileTable::fileExists(std::string_view name) const {
  DosName dosName = parseDosName(name, Wildcards::kAllowedInLastElement);
  std::optional<Directory> directory = findDirectory(impl_->door(), dosName);
  if (!directory) return false;
  if (dosName.last.upper.empty()) return !findMatchingFiles(directory->fd(), kAllFiles).empty();
  return !matchingFiles(dosName, directory->fd()).empty();
}

bool FileTable::deleteFileIfPresent(std::string_view name) {
  if (name.empty()) raiseError(err::kBadFileNameOrNumber);
  DosName dosName = parseDosName(name, Wildcards::kAllowedInLastElement);
  if (dosName.last.upper.empty()) raiseError(err::kBadFileName);
  std::optional<Directory> directory = findDirectory(impl_->door(), dosName);
  if (!directory) raiseError(err::kPathNotFound);
  std::vector<std::string> entries = matchingFiles(dosName, directory->fd());
  // One match after the other, as a wildcard delete goes: a file open here stops
  // the deleting at that file.
  for (const std::string& entry : entries) {
    if (impl_->holdsOpenEntry(directory->fd(), entry)) raiseError(err::kFileAlreadyOpen);
    if (::unlinkat(directory->fd(), entry.c_str(), 0) == 0) continue;
    // Gone in the meantime (the door deleted it): that is what was asked for.
    if (errno == ENOENT) continue;
    raiseFileError(FileOp::kDelete, errno);
  }
  return !entries.empty();
}

// The names are exchanged rather than renamed over: a rename moves whatever the
// source's name holds at that instant, and in a directory others can write to that
// may be a symbolic link put there after the copy was checked. After the exchange
// the target's name is checked to hold the copy; when it does not, a second
// exchange puts everything back as it was. The replaced file, now under the
// source's name, is removed; so is the link when the target was one (a link the
// user made, see openRecordFile): only the link, as a rename over it did.
void FileTable::replaceFile(int source, int target, OwnerFrom owner) {
  Impl::Slot& from = impl_->recordSlot(source);
  Impl::Slot& to = impl_->recordSlot(target);
  // A record file's slot always keeps the directory it was opened in.
  // NOLINTBEGIN(bugprone-unchecked-optional-access)
  const int fromDirectory = from.directory->fd();
  const int toDirectory = to.directory->fd();
  // NOLINTEND(bugprone-unchecked-optional-access)
  const RecordFile& copy = std::get<RecordFile>(from.file);
  if (owner == OwnerFrom::kTarget) {
    keepOwnerAndMode(copy.descriptor(), std::get<RecordFile>(to.file).descriptor());
  }
  // The copy must be on disk before it takes the target's place.
  copy.sync();

  const char* fromName = from.entry.c_str();
  const char* toName = to.entry.c_str();
  if (::renameat2(fromDirectory, fromName, toDirectory, toName, RENAME_EXCHANGE) != 0) {
    // A file system that cannot exchange names: the source's name is checked just
    // before one plain rename, which leaves a far shorter moment to swap it in.
    if (errno != EINVAL && errno != ENOSYS) raiseFileError(FileOp::kReplace, errno);
    if (identityOfEntry(fromDirectory, from.entry, AT_SYMLINK_NOFOLLOW) != from.identity) {
      raiseError(err::kFileAlreadyExists);
    }
    if (::renameat(fromDirectory, fromName, toDirectory, toName) != 0) {
      raiseFileError(FileOp::kReplace, errno);
    }
  } else if (identityOfEntry(toDirectory, to.entry, AT_SYMLINK_NOFOLLOW) != from.identity) {
    if (::renameat2(fromDirectory, fromName, toDirectory, toName, RENAME_EXCHANGE) != 0) {
      raiseFileError(FileOp::kReplace, errno);
    }
    raiseError(err::kFileAlreadyExists);
  } else if (identityOfEntry(fromDirectory, from.entry) == to.identity &&
             ::unlinkat(fromDirectory, fromName, 0) != 0 && errno != ENOENT) {
    raiseFileError(FileOp::kDelete, errno);
  }
  syncDirectory(toDirectory);
  if (fromDirectory != toDirectory) syncDirectory(fromDirectory);
  impl_->closeSlot(source);
}

namespace {

// A plain name looked up: its directory (76 when it has none), the name parsed, and
// the entry of `kind` it matches there, if any.
struct Found {
  Directory directory;
  DosName name;
  std::optional<std::string> entry;
};

Found lookUp(int door, std::string_view name, EntryKind kind) {
  if (name.empty()) raiseError(err::kBadFileNameOrNumber);
  DosName dosName = parseDosName(name, Wildcards::kRefused);
  if (dosName.last.upper.empty()) raiseError(err::kBadFileName);
  std::optional<Directory> directory = findDirectory(door, dosName);
  if (!directory) raiseError(err::kPathNotFound);
  std::optional<std::string> entry = findEntry(directory->fd(), dosName.last, kind);
  return {std::move(*directory), std::move(dosName), std::move(entry)};
}

FileDescriptor openJournalEntry(int directory, const std::string& entry, int flags) {
  return openEntry(directory, entry, flags | O_RDWR | O_APPEND | O_NOFOLLOW,
                   FileOp::kOpenRecordFile);
}

}  // namespace

FileStamp FileTable::doorStamp() const {
  struct stat info {};
  if (::fstat(impl_->door(), &info) != 0) raiseFileError(FileOp::kStatFile, errno);
  return stampOf(info);
}

std::optional<FileStamp> FileTable::stampOfFile(std::string_view name) const {
  auto [directory, dosName, entry] = lookUp(impl_->door(), name, EntryKind::kNormalFile);
  struct stat info {};
  if (!entry || ::fstatat(directory.fd(), entry->c_str(), &info, 0) != 0) return std::nullopt;
  return stampOf(info);
}

FileStamp FileTable::stampOfOpenFile(int number) {
  struct stat info {};
  if (::fstat(impl_->recordFile(number).descriptor(), &info) != 0) {
    raiseFileError(FileOp::kStatFile, errno);
  }
  return stampOf(info);
}

bool FileTable::linkFile(std::string_view existing, std::string_view newName) {
  const Found from = lookUp(impl_->door(), existing, EntryKind::kNormalFile);
  if (!from.entry) raiseError(err::kFileNotFound);
  const Found to = lookUp(impl_->door(), newName, EntryKind::kFileOrLink);
  if (to.entry) raiseError(err::kFileAlreadyExists);
  // The link is made to the entry itself (no AT_SYMLINK_FOLLOW); a name taken in
  // the meantime is refused by the system, never replaced.
  if (::linkat(from.directory.fd(), from.entry->c_str(), to.directory.fd(),
               fitElement(to.name.last.upper).c_str(), 0) == 0) {
    // On disk before the caller takes the file's first name away: a crash must not
    // leave the file with neither.
    syncDirectory(to.directory.fd());
    return true;
  }
  if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) return false;
  raiseFileError(FileOp::kReplace, errno);
}

FileDescriptor FileTable::removeFileHeldOpen(std::string_view name) {
  auto [directory, dosName, found] = lookUp(impl_->door(), name, EntryKind::kFileOrLink);
  if (!found) return {};
  // A path descriptor is enough to keep the file: it is never read or written.
  FileDescriptor held(::openat(directory.fd(), found->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  removeEntry(directory.fd(), *found);
  return held;
}

JournalFile FileTable::createJournal(std::string_view name, int ownerFrom) {
  const int model = impl_->recordFile(ownerFrom).descriptor();
  auto [directory, dosName, stale] = lookUp(impl_->door(), name, EntryKind::kFileOrLink);
  if (stale) removeEntry(directory.fd(), *stale);
  FileDescriptor journal =
      openJournalEntry(directory.fd(), fitElement(dosName.last.upper), O_CREAT | O_EXCL);
  keepOwnerAndMode(journal.get(), model);
  // Its name on disk before any change it will describe: synced entries of a file
  // that a crash leaves without a name would help no undo.
  syncDirectory(directory.fd());
  return JournalFile(std::move(journal));
}

bool FileTable::openExistingRecordFile(std::string_view name, int number, int recordLength) {
  const DosName dosName = impl_->checkRecordOpen(name, number, recordLength);
  std::optional<Directory> directory = findDirectory(impl_->door(), dosName);
  if (!directory) return false;
  std::optional<std::string> entry = findEntry(directory->fd(), dosName.last, EntryKind::kNormalFile);
  if (!entry) return false;
  const int fd = tryOpenEntry(directory->fd(), *entry, O_RDWR | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) return false;
  if (fd < 0) raiseFileError(FileOp::kOpenRecordFile, errno);
  impl_->placeRecordFile(number, recordLength, std::move(*directory), std::move(*entry),
                         FileDescriptor(fd));
  return true;
}

std::optional<JournalFile> FileTable::openJournal(std::string_view name) {
  auto [directory, dosName, entry] = lookUp(impl_->door(), name, EntryKind::kNormalFile);
  if (!entry) return std::nullopt;
  return JournalFile(openJournalEntry(directory.fd(), *entry, 0));
}

}  // namespace kesmaint
