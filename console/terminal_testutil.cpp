/*
 * Opens a pseudo-terminal pair: the master descriptor is the test's emulator side, and the opened
 * slave is the terminal handed to the code under test. Keystrokes, size changes and reads of
 * output go through the master, while line settings are changed on the terminal side. Setup checks
 * use EXPECT, so a failed open is recorded and the test goes on.
 */
#include "console/terminal_testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace kesmaint {

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master_, 0);
  EXPECT_EQ(grantpt(master_), 0);
  EXPECT_EQ(unlockpt(master_), 0);
  terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  EXPECT_GE(terminal_, 0);
  setSize(25, 80);
}

Pty::~Pty() {
  if (terminal_ >= 0) close(terminal_);
  closeEmulator();
}

void Pty::type(const std::string& bytes) {
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void Pty::typeAndSettle(const std::string& bytes) {
  type(bytes);
  pollfd watched{terminal_, POLLIN, 0};
  ASSERT_EQ(poll(&watched, 1, 5000), 1);
}

void Pty::setSize(unsigned short rows, unsigned short columns) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  EXPECT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
}

void Pty::sendAsIs() {
  termios settings{};
  ASSERT_EQ(tcgetattr(terminal_, &settings), 0);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ASSERT_EQ(tcsetattr(terminal_, TCSANOW, &settings), 0);
}

std::string Pty::received() {
  std::string out;
  pollfd watched{master_, POLLIN, 0};
  // Reads in chunks of up to 4096 bytes until the master has stayed silent for 50 ms.
  while (poll(&watched, 1, 50) > 0) {
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

void Pty::closeEmulator() {
  if (master_ >= 0) close(master_);
  // Marked closed so that the destructor does not close it a second time.
  master_ = -1;
}

}  // namespace kesmaint
