// Runs the built program in a detached 80x25 tmux session, as an operator would see
// it: keys go in with send-keys, the screen comes back with capture-pane -e and is
// parsed into cells with their PC colours.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kesmaint::e2e {

// A scratch directory, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// One cell as the terminal shows it: the character (UTF-8) and PC colours 0 to 15.
struct ScreenCell {
  std::string text = " ";
  int foreground = 7;
  int background = 0;
  bool blink = false;
};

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

  // Plain rows, 1-based, each exactly `columns` characters wide (UTF-8 cells).
  std::vector<std::string> rows();
  std::string row(int row);
  ScreenCell cell(int row, int column);

  // Waits until `text` shows anywhere on the screen; false after the timeout.
  bool waitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the program has ended; its exit code, or nullopt after the timeout.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The terminal's modes after the program ended, as `stty -g` reads them (with the
  // starting ones to compare).
  std::string sttyBefore() const;
  std::string sttyAfter() const;
  // The cursor's position (1-based) and whether it shows.
  int cursorRow();
  int cursorColumn();
  bool cursorVisible();

 private:
  std::string tmux(const std::string& arguments);
  std::vector<std::vector<ScreenCell>> capture();

  std::string socket_;
  std::filesystem::path dir_;
  int rows_;
  int columns_;
};

// Path of the built program under test.
std::string programPath();
// Path of the source tree (for the sample door directory).
std::filesystem::path sourceDir();

}  // namespace kesmaint::e2e
