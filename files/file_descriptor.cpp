#include "files/file_descriptor.h"

#include <unistd.h>

namespace kesmaint {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void FileDescriptor::reset() {
  if (fd_ < 0) return;
  // A failed close is not reported: every record write already went to the file
  // (and whatever must be durable was synced), and closing runs on the way out of
  // a failure too, where a second error has nowhere to go. close() is not retried
  // on EINTR because Linux frees the descriptor whatever it returns.
  ::close(fd_);
  fd_ = -1;
}

}  // namespace kesmaint
