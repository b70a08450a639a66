// Runs the built program in a detached 80x25 tmux session, as an operator would see
// it: keys go in with send-keys, the screen comes back with capture-pane -e and is
// parsed into cells with their PC colours.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kesmaint::e2e {

// One cell as the terminal shows it: the character (UTF-8) and PC colours 0 to 15.
struct ScreenCell {
  std::string text = " ";
  int foreground = 7;
  int background = 0;
  bool blink = false;
};

// The whole screen, row by row, 1-based through the accessors below.
using ScreenCells = std::vector<std::vector<ScreenCell>>;

// Expects `text` at (row, column) onwards on `screen`, every cell in foreground on background.
void expectText(const ScreenCells& screen, int row, int column, const std::string& text,
                int foreground, int background);
// Expects the row to hold nothing but blanks.
void expectBlankRow(const ScreenCells& screen, int row);
// The plain text of one row.
std::string rowText(const ScreenCells& screen, int row);

// True when `row` (a screen row or one line of output) is the report line of
// `error`: the text, " in module KESMAINT at address ", four hexadecimal digits, ":"
// and four more, then nothing but blanks.
bool isReportLine(const std::string& row, const std::string& error);

class TmuxSession {
 public:
  // Starts `arguments` (the program's arguments, as one shell-quoted string) in `dir`.
  TmuxSession(const std::filesystem::path& dir, const std::string& arguments,
              int rows = 25, int columns = 80);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Literal text, typed key by key.
  void type(const std::string& text);
  // tmux key names: "Enter", "C-c", "Escape", "F1", "Left", ...
  void key(const std::string& name);
  // Gives the window a new size, as an operator dragging its edge would.
  void resize(int rows, int columns);

  // Plain rows, 1-based, each exactly `columns` characters wide (UTF-8 cells).
  std::vector<std::string> rows();
  std::string row(int row);
  ScreenCell cell(int row, int column);
  // Every cell with its colours, from one capture.
  ScreenCells screen();

  // Waits until `text` shows anywhere on the screen; false after the timeout.
  bool waitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the program has ended; its exit code, or nullopt after the timeout.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The terminal's modes after the program ended, as `stty -g` reads them (with the
  // starting ones to compare).
  std::string sttyBefore() const;
  std::string sttyAfter() const;
  // Sends `signal` to the program (the pane's shell's child); false when it is gone.
  bool signalProgram(int signal);
  // The cursor's position (1-based) and whether it shows.
  int cursorRow();
  int cursorColumn();
  bool cursorVisible();

 private:
  std::string tmuxCommand(const std::string& arguments) const;
  std::string tmux(const std::string& arguments);
  ScreenCells capture();

  // The session's socket, the program's exit code and the terminal's modes.
  ScratchDir control_;
  std::string socket_;
  int rows_;
  int columns_;
};

// Where a redirected run's standard input comes from.
enum class InputFrom { kPipe, kFile };

// The program run in `dir` with standard input a pipe (or a file) that holds `input`
// and then ends, and standard output and standard error written to files.
struct RedirectedRun {
  int exitCode = -1;  // -1 when it did not end by itself within the time allowed
  std::string output;
  std::string errors;
  std::chrono::milliseconds elapsed{0};
};
RedirectedRun runRedirected(const std::filesystem::path& dir,
                            const std::vector<std::string>& arguments, const std::string& input,
                            InputFrom from = InputFrom::kPipe,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Path of the built program under test.
std::string programPath();

}  // namespace kesmaint::e2e
