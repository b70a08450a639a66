#include "files/cache_coherence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "files/file_errors.h"

namespace kesmaint {
namespace {
constexpr long kFuseMagic = 0x65735546;
}  // namespace

bool needsCoherenceSteps(long magic) { return magic == kFuseMagic; }

CacheCoherence CacheCoherence::forDescriptor(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return CacheCoherence(false);
  return CacheCoherence(needsCoherenceSteps(static_cast<long>(info.f_type)));
}

void CacheCoherence::beforeUnlock(int fd) {
  if (!dirty_) return;
  // Closing a duplicate makes FUSE write back the file's dirty pages and ask the
  // file system to flush what it holds (its write-behind): the write reaches the
  // server without the server's disk sync that fdatasync would also wait for. The
  // open file stays, and with it the lock: an open-file-description lock is not
  // released by closing a duplicate (a classic fcntl lock would be).
  const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) raiseFileError(FileOp::kSync, errno);
  if (::close(duplicate) != 0 && errno != EINTR) raiseFileError(FileOp::kSync, errno);
  dirty_ = false;
}

void CacheCoherence::refreshSize(int fd) const {
  if (!needed_) return;
  // A forced statx makes FUSE ask the file system for the attributes, so that the
  // size (and with it what a read may return) is the server's, not a cached one.
  struct statx fresh {};
  (void)::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &fresh);
}

void CacheCoherence::afterLock(int fd, off_t offset, off_t length) const {
  if (!needed_) return;
  refreshSize(fd);
  // The kernel drops only whole pages inside the range, so the range is widened to
  // the pages it touches; neighbouring records read afresh cost nothing but a read.
  // Best effort: a refusal leaves the pages cached, which is no worse than before.
  static const off_t page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
  const off_t start = offset / page * page;
  const off_t end = length == 0 ? 0 : (offset + length + page - 1) / page * page;
  (void)::posix_fadvise(fd, start, end == 0 ? 0 : end - start, POSIX_FADV_DONTNEED);
}

int retryWhileStale(const std::function<int()>& attempt,
                    const std::function<void(int milliseconds)>& pause) {
  int wait = 2;
  for (int n = 1;; ++n) {
    const int fd = attempt();
    if (fd >= 0 || errno != ESTALE || n == kStaleAttempts) return fd;
    pause(wait);
    wait *= 2;
    errno = ESTALE;
  }
}

int retryWhileStale(const std::function<int()>& attempt) {
  return retryWhileStale(attempt, [](int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  });
}

}  // namespace kesmaint
