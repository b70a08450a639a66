#include "console/terminal_display.h"

#include <chrono>
#include <string>
#include <utility>

#include "console/terminal_io.h"

namespace kesmaint {
namespace {

// During long work, frames closer together than this are dropped (about 30 a second).
constexpr std::chrono::milliseconds kFrameInterval{33};

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, bool utf8, TimeSource now)
    : fd_(fd),
      now_(std::move(now)),
      renderer_(utf8),
      size_(terminalSize(fd).value_or(TerminalSize{})) {}

void TerminalDisplay::present(const Screen& screen, CursorShape cursor, bool waiting) {
  screen_ = &screen;
  cursor_ = cursor;
  presented_ = true;
  owed_ = true;
  if (waiting || !lastSent_ || now_() - *lastSent_ >= kFrameInterval) send();
}

void TerminalDisplay::sendOwedFrame() {
  if (owed_) send();
}

void TerminalDisplay::redraw() {
  size_ = terminalSize(fd_).value_or(size_);
  renderer_.invalidate();
  if (presented_) send();
}

void TerminalDisplay::bell() { write(Renderer::bellSequence()); }

void TerminalDisplay::writeOutside(std::string_view text) {
  std::string out;
  if (presented_) {
    sendOwedFrame();
    // Text that follows earlier outside text goes on from where that left off.
    if (!afterOutsideText_) out = renderer_.cursorForText(captureFrame(*screen_, cursor_), size_);
  }
  out += text;
  write(out);
  afterOutsideText_ = true;
  // The text may have scrolled the terminal: if a frame comes after all, nothing
  // drawn can be trusted to be where we left it.
  renderer_.invalidate();
}

void TerminalDisplay::restore() {
  if (restored_) return;
  restored_ = true;
  sendOwedFrame();
  write(Renderer::restoreSequence());
}

void TerminalDisplay::send() {
  const std::string frame = renderer_.render(captureFrame(*screen_, cursor_), size_);
  write(frame);
  if (!frame.empty()) afterOutsideText_ = false;
  owed_ = false;
  lastSent_ = now_();
}

void TerminalDisplay::write(std::string_view bytes) {
  // A terminal that refuses output has gone away; its hang-up ends the program, and
  // there is nobody left to tell.
  if (!bytes.empty()) static_cast<void>(writeAll(fd_, bytes));
}

}  // namespace kesmaint
