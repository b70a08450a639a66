// Frames on a terminal: rendering, the frame rate during long work, the cursor for
// text written outside the screen, and the terminal's colours and cursor given back
// at the end.
//
// The cursor is hidden or reshaped by the frames; restore() shows it in the
// terminal's default shape (a terminal cannot be asked what shape it had) and
// resets the colours. Every escape sequence sent is made by the renderer.
#pragma once

#include <optional>
#include <string_view>

#include "console/backend.h"
#include "console/clock.h"
#include "console/render.h"
#include "console/screen.h"

namespace kesmaint {

class TerminalDisplay {
 public:
  // Frames go to the terminal on `fd`; the frame rate is kept on `now`.
  TerminalDisplay(int fd, bool utf8, TimeSource now);

  void present(const Screen& screen, CursorShape cursor, bool waiting);
  // Sends the last presented screen if a frame is still owed.
  void sendOwedFrame();
  // The window changed: measures it and draws everything again.
  void redraw();
  void bell();
  // Sends any owed frame, puts the terminal cursor at the model's cursor (unless the
  // text follows earlier outside text with no frame between) and writes `text` as
  // it is.
  void writeOutside(std::string_view text);
  // Sends any owed frame, then default colours and the cursor in its default shape.
  // Idempotent.
  void restore();

 private:
  void send();
  void write(std::string_view bytes);

  int fd_;
  TimeSource now_;
  Renderer renderer_;
  TerminalSize size_;
  // The last screen the console presented; `owed_` while the terminal lags behind it.
  // The console's screen, which lives as long as the program. Kept by reference,
  // not copied: present() runs twice per record during a reset, and only the
  // frames actually sent need the cells.
  const Screen* screen_ = nullptr;
  CursorShape cursor_ = CursorShape::kHidden;
  bool presented_ = false;
  bool owed_ = false;
  std::optional<TimePoint> lastSent_;
  // True while the terminal's cursor stands after text written outside the screen.
  bool afterOutsideText_ = false;
  bool restored_ = false;
};

}  // namespace kesmaint
