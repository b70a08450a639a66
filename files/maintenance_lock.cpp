// Taking the door directory's maintenance lock.
#include "files/maintenance_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/fatal_error.h"
#include "files/dos_names.h"
#include "files/door_file_names.h"
#include "files/file_errors.h"
#include "files/file_table.h"
#include "files/file_table_impl.h"
#include "files/name_lookup.h"
#include "files/record_file.h"

namespace kesmaint {
namespace {

// Not blocking: a named pipe or a device put in the file's place is refused once
// open, not waited on. O_NOFOLLOW: a symbolic link is neither followed nor created
// through.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK;

// The entry the lock file has in `door`, whatever its spelling, or the name a new
// one gets.
std::string lockEntry(int door) {
  const DosName name = parseDosName(kMaintenanceLockFileName, Wildcards::kRefused);
  std::optional<std::string> entry = findEntry(door, name.last, EntryKind::kFileOrLink);
  return entry ? *entry : fitElement(name.last.upper);
}

// A lock file made here is the door's as much as the user file is: it takes that
// file's owner and permissions, so that a door or an operator running as its user
// can open it for writing later. Without a user file it keeps rw for everybody,
// less the umask, like any file the door creates.
void likeUserFile(int door, int lockFile) {
  const DosName name = parseDosName(kUserFileName, Wildcards::kRefused);
  const std::optional<std::string> entry = findEntry(door, name.last, EntryKind::kNormalFile);
  struct stat info {};
  if (!entry || ::fstatat(door, entry->c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return;
  giveOwnerAndMode(lockFile, info);
}

// The lock file open for writing, made when missing. Two runs that find it missing
// at once both try to make it; the one that loses opens the one that won.
FileDescriptor openLockFile(int door) {
  for (;;) {
    const std::string entry = lockEntry(door);
    int fd = tryOpenEntry(door, entry, kOpenFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = tryOpenEntry(door, entry, kOpenFlags | O_CREAT | O_EXCL);
      if (fd >= 0) likeUserFile(door, fd);
      if (fd < 0 && errno == EEXIST) continue;
    }
    // A symbolic link in its place is nobody's lock file.
    if (fd < 0 && errno == ELOOP) raiseError(err::kPathFileAccessError);
    if (fd < 0) raiseFileError(FileOp::kOpenRecordFile, errno);
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) raiseFileError(FileOp::kStatFile, errno);
    if (!S_ISREG(info.st_mode)) raiseError(err::kPathFileAccessError);
    return file;
  }
}

// False when another run holds the lock.
bool tryLock(int fd) {
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 1;
  region.l_pid = 0;  // must be 0 for open-file-description locks
  while (::fcntl(fd, F_OFD_SETLK, &region) != 0) {
    if (errno == EAGAIN || errno == EACCES) return false;
    if (errno != EINTR) raiseFileError(FileOp::kLockRecord, errno);
  }
  return true;
}

}  // namespace

std::optional<MaintenanceLock> FileTable::takeMaintenanceLock() {
  FileDescriptor file = openLockFile(impl_->door());
  if (!retryForLockWait(impl_->lockWait, [&] { return tryLock(file.get()); })) {
    return std::nullopt;
  }
  return MaintenanceLock(std::move(file));
}

}  // namespace kesmaint
