#include "tests/e2e/tmux_testutil.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace kesmaint::e2e {
namespace fs = std::filesystem;

namespace {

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

std::string runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

fs::path makeTempDir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// ANSI colour index (black, red, green, yellow, blue, magenta, cyan, white) to PC colour.
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// Applies one SGR parameter list to the current cell style.
void applySgr(const std::string& parameters, ScreenCell& style) {
  std::vector<int> codes;
  std::stringstream stream(parameters);
  std::string part;
  while (std::getline(stream, part, ';')) codes.push_back(part.empty() ? 0 : std::stoi(part));
  if (codes.empty()) codes.push_back(0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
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

std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string programPath() {
  const char* bin = std::getenv("KESMAINT_BIN");
  return bin != nullptr ? bin : "./kesmaint";
}

fs::path sourceDir() {
  const char* dir = std::getenv("KESMAINT_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::current_path();
}

TempDir::TempDir() : path_(makeTempDir("kesmaint-e2e-")) {}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempDir::read(const std::string& name) const { return readFile(path_ / name); }

bool TempDir::exists(const std::string& name) const { return fs::exists(path_ / name); }

TmuxSession::TmuxSession(const fs::path& dir, const std::string& arguments, int rows, int columns)
    : dir_(makeTempDir("kesmaint-tmux-")), rows_(rows), columns_(columns) {
  socket_ = (dir_ / "socket").string();
  const fs::path control = dir_;
  // The pane outlives the program, so that its last screen can still be read.
  const std::string script =
      "cd " + shellQuote(dir.string()) + " && stty -g > " + shellQuote((control / "stty-before").string()) +
      "; " + shellQuote(programPath()) + " " + arguments + "; echo $? > " +
      shellQuote((control / "exit.tmp").string()) + "; stty -g > " +
      shellQuote((control / "stty-after").string()) + "; mv " + shellQuote((control / "exit.tmp").string()) +
      " " + shellQuote((control / "exit").string()) + "; sleep 600";
  tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
       " -s e2e " + shellQuote("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen sh -c " + shellQuote(script)));
}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string TmuxSession::tmux(const std::string& arguments) {
  return runCommand("tmux -f /dev/null -S " + shellQuote(socket_) + " " + arguments + " 2>&1");
}

void TmuxSession::type(const std::string& text) { tmux("send-keys -t e2e -l -- " + shellQuote(text)); }

void TmuxSession::key(const std::string& name) { tmux("send-keys -t e2e " + name); }

std::vector<std::vector<ScreenCell>> TmuxSession::capture() {
  const std::string raw = tmux("capture-pane -p -e -N -t e2e");
  std::vector<std::vector<ScreenCell>> screen;
  std::stringstream lines(raw);
  std::string line;
  // tmux sends a colour only where it changes, also across line ends: the style
  // carries over from one line to the next.
  ScreenCell style;
  while (static_cast<int>(screen.size()) < rows_ && std::getline(lines, line)) {
    std::vector<ScreenCell> cells;
    for (std::size_t i = 0; i < line.size();) {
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
    cells.resize(static_cast<std::size_t>(columns_));
    screen.push_back(cells);
  }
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

std::string TmuxSession::row(int row) { return rows().at(static_cast<std::size_t>(row - 1)); }

ScreenCell TmuxSession::cell(int row, int column) {
  return capture().at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

bool TmuxSession::waitForText(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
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
    if (fs::exists(dir_ / "exit")) return std::stoi(readFile(dir_ / "exit"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::string TmuxSession::sttyBefore() const { return readFile(dir_ / "stty-before"); }

std::string TmuxSession::sttyAfter() const { return readFile(dir_ / "stty-after"); }

int TmuxSession::cursorRow() { return std::stoi(tmux("display -p -t e2e '#{cursor_y}'")) + 1; }

int TmuxSession::cursorColumn() { return std::stoi(tmux("display -p -t e2e '#{cursor_x}'")) + 1; }

bool TmuxSession::cursorVisible() { return tmux("display -p -t e2e '#{cursor_flag}'").starts_with("1"); }

}  // namespace kesmaint::e2e
