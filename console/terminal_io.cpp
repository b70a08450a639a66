/*
 * Wraps the POSIX calls the backends make on a descriptor: a write loop that retries until every
 * byte is out or a real error comes, a terminal test, the window size, and the UTF-8 decision from
 * the locale variables.
 */
#include "console/terminal_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace kesmaint {

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done > 0) {
      // A partial write keeps the rest for the next pass: 10 of 25 bytes written leaves 15.
      bytes.remove_prefix(static_cast<std::size_t>(done));
    } else if (done < 0 && errno == EAGAIN) {
      // A descriptor left non-blocking by whoever started us: wait until it drains.
      pollfd watched{fd, POLLOUT, 0};
      if (poll(&watched, 1, -1) < 0 && errno != EINTR) return errno;
    } else if (done == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

bool isTerminal(int fd) { return isatty(fd) == 1; }

std::optional<TerminalSize> terminalSize(int fd) {
  winsize size{};
  // Zero rows or columns counts as an unknown size, so sizeProblem lets such a terminal through.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return std::nullopt;
  return TerminalSize{size.ws_row, size.ws_col};
}

bool environmentIsUtf8() {
  return localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace kesmaint
