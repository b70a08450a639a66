// Keeping a record read or written under a lock coherent with other machines.
//
// On a local disk every process sees one page cache, so a lock is all it takes. On a
// file system shared across machines each client caches file data of its own. Some
// tie that cache to byte-range locks: the NFS client writes back dirty data before
// an unlock and revalidates its cache when a lock is taken; the SMB client caches
// only under a lease, which the server breaks before another client may write. A
// FUSE file system does neither: the kernel keeps pages and attributes of a FUSE
// file between reads (unless the mount or the file system turns that off), and a
// written page may go to the server after the unlock. For such a file the program
// does it itself: pending writes are pushed to the server (a flush, which reaches
// the file system's own write-behind too) before a lock is released, the file's
// size is fetched afresh before it is used and after a lock is taken, and the
// cached pages of a locked range are dropped, so that the next read goes to the
// server.
//
// Where caching is tied to locks (and on local disks) every step is skipped: one
// fstatfs per open decides, so a local disk pays nothing per record.
#pragma once

#include <sys/types.h>

#include <functional>

namespace kesmaint {

// Whether a file on a file system of type `magic` (statfs f_type) needs the steps
// above: true for FUSE, false for local file systems, NFS and SMB.
bool needsCoherenceSteps(long magic);

class CacheCoherence {
 public:
  explicit CacheCoherence(bool needed) : needed_(needed) {}
  // Decided by the file system that `fd` lies on; a failed fstatfs counts as local.
  static CacheCoherence forDescriptor(int fd);

  bool needed() const { return needed_; }

  // After a write: remembers that the next unlock must first push it out.
  void noteWrite() { dirty_ = needed_; }
  // Before a lock of `fd` is released: pushes pending writes to the server. A
  // failure is raised as a failed sync (the update may not have reached the file).
  void beforeUnlock(int fd);
  // Before the size of `fd` is asked for: makes the next fstat give the server's.
  void refreshSize(int fd) const;
  // After a lock on [offset, offset + length) of `fd` was taken (length 0: to the
  // end): refreshes the size and drops the range's cached pages.
  void afterLock(int fd, off_t offset, off_t length) const;

 private:
  bool needed_;
  bool dirty_ = false;
};

// Runs `attempt` (a lookup by name and an open, giving a descriptor, or -1 with
// errno set) and runs it again while it fails with ESTALE: on a shared file system a
// name can for a moment still lead to the file another machine has just replaced,
// and a fresh lookup finds the new one. At most kStaleAttempts attempts, with pauses
// of 2, 4, 8 ... milliseconds (about a second in all) given to `pause`. Returns the
// descriptor, or -1 with the errno of the last attempt.
inline constexpr int kStaleAttempts = 10;
int retryWhileStale(const std::function<int()>& attempt,
                    const std::function<void(int milliseconds)>& pause);
int retryWhileStale(const std::function<int()>& attempt);

}  // namespace kesmaint
