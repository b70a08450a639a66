/*
 * Runs the program under test in two ways. One is inside a detached tmux session whose pane is
 * read back as coloured cells; the other is as a plain child process with its standard streams
 * redirected to and from files. TmuxSession sends every tmux call through tmuxCommand on its own
 * socket in a scratch control directory, and through tmux, which turns a failing exit into an
 * exception. capture turns the SGR escapes in capture-pane output into PC colour numbers with
 * applySgr and splits UTF-8 text into cells; rows, row, cell and screen each take a fresh capture.
 * The pane's shell writes stty snapshots and the exit code into the control directory, where
 * waitForExit and the stty getters read them.
 */
#include "tests/e2e/tmux_testutil.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kesmaint::e2e {
namespace fs = std::filesystem;

namespace {

// Wraps the text in single quotes so that sh takes it literally. Each embedded quote closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct CommandResult {
  std::string output;
  int exitCode = 0;
};

// Reads the command's output up to end of file before pclose, so output holds everything the
// command wrote. exitCode is -1 when pclose fails or the shell died by a signal.
CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// ANSI colour index (black, red, green, yellow, blue, magenta, cyan, white) to PC colour.
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// Applies one SGR parameter list to the current cell style.
void applySgr(const std::string& parameters, ScreenCell& style) {
  // Fields are split on ';' and an empty field reads as 0, so "31;" gives {31} and ";31" gives {0,
  // 31}. An empty list means a reset, as a bare ESC [ m does.
  std::vector<int> codes;
  std::stringstream stream(parameters);
  std::string part;
  while (std::getline(stream, part, ';')) codes.push_back(part.empty() ? 0 : std::stoi(part));
  if (codes.empty()) codes.push_back(0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    // A reset returns to the ScreenCell defaults: light grey on black, no blink.
    if (code == 0) {
      style.foreground = 7;
      style.background = 0;
      style.blink = false;
    } else if (code == 5) {
      style.blink = true;
    } else if (code == 25) {
      style.blink = false;
    } else if (code >= 30 && code <= 37) {
      style.foreground = kAnsiToPc[static_cast<std::size_t>(code - 30)];
    } else if (code == 39) {
      style.foreground = 7;
    } else if (code >= 40 && code <= 47) {
      style.background = kAnsiToPc[static_cast<std::size_t>(code - 40)];
    } else if (code == 49) {
      style.background = 0;
    } else if (code >= 90 && code <= 97) {
      // Bright colours are 8 plus the dim PC index, so 91 gives 8 + kAnsiToPc[1] = 12.
      style.foreground = 8 + kAnsiToPc[static_cast<std::size_t>(code - 90)];
    } else if (code >= 100 && code <= 107) {
      style.background = 8 + kAnsiToPc[static_cast<std::size_t>(code - 100)];
    } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      int index = codes[i + 2];
      int pc = index < 8 ? kAnsiToPc[static_cast<std::size_t>(index)]
                         : (index < 16 ? 8 + kAnsiToPc[static_cast<std::size_t>(index - 8)] : 7);
      (code == 38 ? style.foreground : style.background) = pc;
      i += 2;
    }
  }
}

// Returns the byte length of a UTF-8 sequence from its lead byte; 0xE2 masked with 0xF0 gives
// 0xE0, so the length is 3. A continuation or invalid byte counts as 1, so the parser always moves
// forward.
std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

// KESMAINT_BIN overrides the default path, which is relative to the test's working directory.
std::string programPath() {
  const char* bin = std::getenv("KESMAINT_BIN");
  return bin != nullptr ? bin : "./kesmaint";
}

TmuxSession::TmuxSession(const fs::path& dir, const std::string& arguments, int rows, int columns)
    : rows_(rows), columns_(columns) {
  // A socket inside the control directory gives each session its own tmux server, so kill-server
  // in the destructor ends only this one.
  socket_ = (control_.path() / "socket").string();
  // The script moves the exit code from exit.tmp to "exit" only after stty-after is written. So
  // once waitForExit sees "exit", both snapshots and the whole code are on disk. The arguments are
  // pasted into the script unquoted, so the caller quotes them.
  const fs::path control = control_.path();
  // The pane outlives the program, so that its last screen can still be read.
  const std::string script =
      "cd " + shellQuote(dir.string()) + " && stty -g > " + shellQuote((control / "stty-before").string()) +
      "; " + shellQuote(programPath()) + " " + arguments + "; echo $? > " +
      shellQuote((control / "exit.tmp").string()) + "; stty -g > " +
      shellQuote((control / "stty-after").string()) + "; mv " + shellQuote((control / "exit.tmp").string()) +
      " " + shellQuote((control / "exit").string()) + "; sleep 600";
  // Should tmux refuse, the control directory goes with the half-made session.
  tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
       " -s e2e " + shellQuote("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen sh -c " + shellQuote(script)));
}

// kill-server also ends the pane's closing sleep, and the program if it is still running. The
// control directory is removed after this body runs.
TmuxSession::~TmuxSession() {
  // The server may be gone already; nothing to check on the way out.
  runCommand(tmuxCommand("kill-server"));
}

std::string TmuxSession::tmuxCommand(const std::string& arguments) const {
  // -f /dev/null keeps any user configuration from changing the session. 2>&1 folds tmux's error
  // text into the output that tmux() reports.
  return "tmux -f /dev/null -S " + shellQuote(socket_) + " " + arguments + " 2>&1";
}

// A tmux that is missing or refuses a command fails the test at once, with its
// words, instead of leaving it to wait for a screen that never comes.
std::string TmuxSession::tmux(const std::string& arguments) {
  const CommandResult result = runCommand(tmuxCommand(arguments));
  // 127 is the shell's status when it cannot find the command, as happens when PATH holds no tmux.
  if (result.exitCode == 127) throw std::runtime_error("tmux not found: install tmux (apt-get install tmux)");
  if (result.exitCode != 0) {
    throw std::runtime_error("tmux " + arguments + " failed (exit " + std::to_string(result.exitCode) +
                             "): " + result.output);
  }
  return result.output;
}

// -l sends the text as characters, so a word like "Enter" is not read as a key name. The -- stops
// text that begins with '-' from being read as an option.
void TmuxSession::type(const std::string& text) { tmux("send-keys -t e2e -l -- " + shellQuote(text)); }

void TmuxSession::key(const std::string& name) { tmux("send-keys -t e2e " + name); }

void TmuxSession::resize(int rows, int columns) {
  tmux("resize-window -t e2e -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  // The stored size changes only after tmux accepts the resize, so later captures pad to the new
  // size.
  rows_ = rows;
  columns_ = columns;
}

ScreenCells TmuxSession::capture() {
  // -p prints to standard output, -e keeps the colour escapes and -N keeps trailing spaces.
  const std::string raw = tmux("capture-pane -p -e -N -t e2e");
  ScreenCells screen;
  std::stringstream lines(raw);
  std::string line;
  // capture-pane -e writes a colour change only where the colour changes, so a row
  // may begin in the colour the row above ended in.
  ScreenCell style;
  // Lines past rows_ are dropped.
  while (static_cast<int>(screen.size()) < rows_ && std::getline(lines, line)) {
    std::vector<ScreenCell> cells;
    for (std::size_t i = 0; i < line.size();) {
      // An ESC [ sequence is skipped up to its final byte in 0x40–0x7E, and only one ending in 'm'
      // changes the style. If the sequence is unterminated, i passes the end of the line and the
      // loop stops.
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < line.size() && (line[end] < 0x40 || line[end] > 0x7E)) ++end;
        if (end < line.size() && line[end] == 'm') applySgr(line.substr(i + 2, end - i - 2), style);
        i = end + 1;
        continue;
      }
      ScreenCell cell = style;
      const std::size_t length = utf8Length(static_cast<unsigned char>(line[i]));
      cell.text = line.substr(i, length);
      cells.push_back(cell);
      i += length;
    }
    // Pads a short row with default cells (a space, 7 on 0) or cuts a long one, so every row has
    // exactly columns_ cells.
    cells.resize(static_cast<std::size_t>(columns_));
    screen.push_back(cells);
  }
  // Missing rows are added as blank rows, so the result is always rows_ by columns_.
  screen.resize(static_cast<std::size_t>(rows_), std::vector<ScreenCell>(static_cast<std::size_t>(columns_)));
  return screen;
}

std::vector<std::string> TmuxSession::rows() {
  std::vector<std::string> text;
  for (const auto& cells : capture()) {
    std::string row;
    for (const ScreenCell& cell : cells) row += cell.text;
    text.push_back(row);
  }
  return text;
}

// The row number is 1-based; 0 or a number past rows_ makes at() throw std::out_of_range.
std::string TmuxSession::row(int row) { return rows().at(static_cast<std::size_t>(row - 1)); }

ScreenCells TmuxSession::screen() { return capture(); }

ScreenCell TmuxSession::cell(int row, int column) {
  // Each call captures the whole pane again; reading several cells from one screen() result keeps
  // them consistent.
  return capture().at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

bool TmuxSession::waitForText(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The do-while checks at least once, even with a zero timeout, and then polls every 50 ms. Text
  // is matched within a single row, never across two.
  do {
    for (const std::string& row : rows()) {
      if (row.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::optional<int> TmuxSession::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    // "exit" holds what echo $? wrote, such as "255\n", which stoi reads as 255.
    if (control_.exists("exit")) return std::stoi(control_.read("exit"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::string TmuxSession::sttyBefore() const { return control_.read("stty-before"); }

std::string TmuxSession::sttyAfter() const { return control_.read("stty-after"); }

bool TmuxSession::signalProgram(int signal) {
  // The pane runs a shell that runs the program: the program is the shell's child.
  const std::string shell = tmux("display -p -t e2e '#{pane_pid}'");
  const int shellPid = std::atoi(shell.c_str());
  if (shellPid <= 0) return false;
  std::ifstream children("/proc/" + std::to_string(shellPid) + "/task/" +
                         std::to_string(shellPid) + "/children");
  pid_t program = 0;
  if (!(children >> program) || program <= 0) return false;
  return kill(program, signal) == 0;
}

// tmux counts cursor_y and cursor_x from 0; adding 1 gives the 1-based position the other
// accessors use.
int TmuxSession::cursorRow() { return std::stoi(tmux("display -p -t e2e '#{cursor_y}'")) + 1; }

int TmuxSession::cursorColumn() { return std::stoi(tmux("display -p -t e2e '#{cursor_x}'")) + 1; }

bool TmuxSession::cursorVisible() { return tmux("display -p -t e2e '#{cursor_flag}'").starts_with("1"); }

std::string rowText(const ScreenCells& screen, int row) {
  std::string text;
  for (const ScreenCell& cell : screen.at(static_cast<std::size_t>(row - 1))) text += cell.text;
  return text;
}

// Steps one cell per byte of text, so it expects single-byte characters. An ASSERT_LT failure
// returns from this function only, and the caller goes on.
void expectText(const ScreenCells& screen, int row, int column, const std::string& text,
                int foreground, int background) {
  const auto& cells = screen.at(static_cast<std::size_t>(row - 1));
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t c = static_cast<std::size_t>(column - 1) + i;
    ASSERT_LT(c, cells.size()) << "\"" << text << "\" runs past the row";
    shown += cells[c].text;
    EXPECT_EQ(cells[c].foreground, foreground) << "row " << row << " column " << c + 1;
    EXPECT_EQ(cells[c].background, background) << "row " << row << " column " << c + 1;
  }
  EXPECT_EQ(shown, text) << "row " << row << " from column " << column;
}

bool isReportLine(const std::string& row, const std::string& error) {
  // After the error prefix, the whole rest of the row must match, and trailing blanks are allowed:
  // " in module KESMAINT at address 0A1F:00C3   " passes. Hex digits must be upper case.
  static const std::regex address(" in module KESMAINT at address [0-9A-F]{4}:[0-9A-F]{4} *");
  return row.starts_with(error) && std::regex_match(row.substr(error.size()), address);
}

void expectBlankRow(const ScreenCells& screen, int row) {
  const std::string text = rowText(screen, row);
  // A row of spaces only, or an empty one, counts as blank.
  EXPECT_EQ(text.find_first_not_of(' '), std::string::npos) << "row " << row << ": " << text;
}

RedirectedRun runRedirected(const fs::path& dir, const std::vector<std::string>& arguments,
                            const std::string& input, InputFrom from,
                            std::chrono::milliseconds timeout) {
  // in, out and err live in this scratch directory, so their contents are read before it goes away
  // at return.
  const ScratchDir control;
  const fs::path outputPath = control.path() / "out";
  const fs::path errorsPath = control.path() / "err";
  int inputFd = -1;
  if (from == InputFrom::kFile) {
    control.write("in", input);
    inputFd = open((control.path() / "in").c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0) throw std::runtime_error("cannot open the input file");
  } else {
    // The whole input goes into the pipe before the program starts, so that the test
    // never writes to a pipe the program has already left.
    int inputPipe[2];
    if (pipe2(inputPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The whole input is written before a reader exists. Keeping it to 4096 bytes keeps it within
    // a pipe's buffer, so the write does not wait. Closing the write end next lets the program see
    // end of file after the input.
    if (input.size() > 4096) throw std::runtime_error("input too long for one pipe buffer");
    if (write(inputPipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      throw std::runtime_error("write to pipe failed");
    }
    close(inputPipe[1]);
    inputFd = inputPipe[0];
  }

  const std::string program = programPath();
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // The pointers are built before fork, since execv needs char*. argv must stay alive until the
  // exec.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Every descriptor is opened O_CLOEXEC; dup2 makes descriptors 0–2 without the flag, so only
    // they reach the program. Exit 126 marks a setup failure and 127 a failed execv.
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0 || dup2(inputFd, 0) < 0 ||
        dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(126);
    }
    execv(program.c_str(), pointers.data());
    _exit(127);
  }
  // The parent closes its copy of the input so that the child holds the only reader.
  close(inputFd);

  RedirectedRun run;
  const auto deadline = start + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      // Death by a signal reads as 128 plus its number, so SIGTERM gives 143.
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // On the deadline the child is killed and reaped, and exitCode stays -1.
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // elapsed runs from just before fork and includes up to 10 ms of polling slack.
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  run.output = control.read("out");
  run.errors = control.read("err");
  return run;
}

}  // namespace kesmaint::e2e
