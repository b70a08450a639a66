/*
 * Wraps a descriptor opened for reading so its TextReader pulls blocks straight from it with
 * read(2): an interrupted read is retried, and any other failure is raised.
 */
#include "files/text_file.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "files/file_errors.h"

namespace kesmaint {
namespace {

std::size_t readBlock(int fd, std::span<std::uint8_t> block) {
  for (;;) {
    ssize_t got = ::read(fd, block.data(), block.size());
    // A return of 0 is the physical end of the file, which the reader treats as the end of the
    // data.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raiseFileError(FileOp::kReadBlock, errno);
  }
}

}  // namespace

// descriptor_ is declared before reader_, so it has already been moved in when the lambda takes
// its raw number.
TextFile::TextFile(FileDescriptor descriptor)
    : descriptor_(std::move(descriptor)),
      reader_([fd = descriptor_.get()](std::span<std::uint8_t> block) {
        return readBlock(fd, block);
      }) {}

}  // namespace kesmaint
