// The door-wide maintenance lock: one run at a time changes the door's files, on
// this machine or on any other that shares the door directory.
//
// It is an open-file-description write lock on the first byte of the door
// directory's lock file (kMaintenanceLockFileName), so it reaches other machines
// wherever record locks do, and it belongs to the one descriptor its holder keeps:
// closing the door's files part-way through a reset leaves it held, and a run that
// ends, however it ends, drops it with its process. Nothing stale is ever left.
#pragma once

#include <utility>

#include "files/file_descriptor.h"

namespace kesmaint {

class FileTable;

// Held while the value lives; released when it is destroyed.
class MaintenanceLock {
 public:
  MaintenanceLock(MaintenanceLock&&) noexcept = default;
  MaintenanceLock& operator=(MaintenanceLock&&) noexcept = default;
  MaintenanceLock(const MaintenanceLock&) = delete;
  MaintenanceLock& operator=(const MaintenanceLock&) = delete;
  ~MaintenanceLock() = default;

 private:
  friend class FileTable;
  explicit MaintenanceLock(FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

  FileDescriptor descriptor_;
};

}  // namespace kesmaint
