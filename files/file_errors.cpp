#include "files/file_errors.h"

#include <cerrno>

#include "common/fatal_error.h"

namespace kesmaint {
namespace {

// Failures of the disk or of the system that mean the same whatever was attempted.
int commonErrorCode(int errnoValue) {
  switch (errnoValue) {
    case EIO:
      return err::kDeviceIoError;
    case EROFS:  // a read-only file system is the write-protected disk of old
      return err::kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return err::kTooManyFiles;
    case ENAMETOOLONG:
      return err::kBadFileName;
    case ESTALE:  // never "File not found": the file is there, replaced elsewhere
      return err::kStaleFileHandle;
    default:
      return 0;
  }
}

// A sharing conflict with another program: a busy executable, or bytes that
// another program holds under a mandatory lock.
bool isSharingConflict(int errnoValue) {
  return errnoValue == EAGAIN || errnoValue == EWOULDBLOCK || errnoValue == ETXTBSY;
}

bool isAccessDenied(int errnoValue) {
  return errnoValue == EACCES || errnoValue == EPERM || errnoValue == EISDIR;
}

bool isDiskFull(int errnoValue) { return errnoValue == ENOSPC || errnoValue == EDQUOT; }

int openForInputCode(int e) {
  if (isAccessDenied(e)) return err::kPathFileAccessError;
  if (isSharingConflict(e)) return err::kPermissionDenied;
  switch (e) {
    case ENOTDIR:
    case ELOOP:
      return err::kPathNotFound;
    case ENXIO:
    case ENODEV:
      return err::kDeviceUnavailable;
    default:  // ENOENT above all
      return err::kFileNotFound;
  }
}

int openRecordFileCode(int e) {
  if (isAccessDenied(e)) return err::kPathFileAccessError;
  if (isSharingConflict(e)) return err::kPermissionDenied;
  // No room for one more entry: the full directory of old.
  if (isDiskFull(e)) return err::kTooManyFiles;
  switch (e) {
    case ENOENT:  // with O_CREAT only a missing directory gives this
    case ENOTDIR:
    case ELOOP:
      return err::kPathNotFound;
    case ENXIO:
    case ENODEV:
      return err::kDeviceUnavailable;
    default:
      return err::kPathFileAccessError;
  }
}

int writeRecordCode(int e) {
  if (isDiskFull(e) || e == EFBIG) return err::kDiskFull;
  if (isSharingConflict(e)) return err::kPermissionDenied;
  return err::kPathFileAccessError;
}

// A full disk can refuse a directory change too (a journal or directory block to
// allocate): name it as what it is, not as a missing file or an illegal call.
int deleteCode(int e) {
  if (isDiskFull(e)) return err::kDiskFull;
  if (isAccessDenied(e)) return err::kPathFileAccessError;
  if (isSharingConflict(e) || e == EBUSY) return err::kPermissionDenied;
  if (e == ENOTDIR) return err::kPathNotFound;
  return err::kFileNotFound;
}

// Replacing is renaming over the target: it can meet no "already exists", and access
// denied (a directory in the way, a read-only directory) is named as such.
int replaceCode(int e) {
  if (isDiskFull(e)) return err::kDiskFull;
  if (isAccessDenied(e)) return err::kPathFileAccessError;
  switch (e) {
    case ENOENT:
      return err::kFileNotFound;
    case ENOTDIR:
      return err::kPathNotFound;
    case EXDEV:
      return err::kRenameAcrossDisks;
    default:
      return err::kIllegalFunctionCall;
  }
}

}  // namespace

int fileErrorCode(FileOp op, int errnoValue) {
  if (int common = commonErrorCode(errnoValue); common != 0) return common;
  switch (op) {
    case FileOp::kOpenForInput:
      return openForInputCode(errnoValue);
    case FileOp::kOpenRecordFile:
      return openRecordFileCode(errnoValue);
    case FileOp::kReadBlock:
    case FileOp::kStatFile:
    case FileOp::kReadRecord:
      return isSharingConflict(errnoValue) ? err::kPermissionDenied : err::kPathFileAccessError;
    case FileOp::kWriteRecord:
      return writeRecordCode(errnoValue);
    case FileOp::kLockRecord:
      // EINVAL: the kernel or the file system offers no open-file-description locks.
      if (errnoValue == EINVAL) return err::kFeatureUnavailable;
      if (errnoValue == EBADF) return err::kBadFileNameOrNumber;
      return err::kPermissionDenied;
    case FileOp::kSync:
      if (isDiskFull(errnoValue)) return err::kDiskFull;
      if (isAccessDenied(errnoValue)) return err::kPathFileAccessError;
      return err::kDeviceIoError;
    case FileOp::kDelete:
      return deleteCode(errnoValue);
    case FileOp::kReplace:
      return replaceCode(errnoValue);
  }
  return err::kIllegalFunctionCall;
}

void raiseFileError(FileOp op, int errnoValue, std::source_location where) {
  raiseError(fileErrorCode(op, errnoValue), where);
}

}  // namespace kesmaint
