/*
 * Runs the built program in forked children whose input, output and directory are set up
 * beforehand, alone or several at staggered starts, and supplies the inputs, environment and
 * output parsing the door tests use. runPrograms first makes every child ready through
 * readyProgram, then lets each go by writing one byte to its gate in order of delay, then polls
 * every child under one deadline and gathers standard output followed by standard error.
 */
#include "tests/door/door_testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "tests/e2e/tmux_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::door {
namespace fs = std::filesystem;

// Binary mode keeps the CRLF line endings exactly as written.
void writeDoorTextFiles(const fs::path& dir) {
  std::ofstream(dir / "DOOR.CFG", std::ios::binary) << "NODES=4\r\nPATH=C:\\DOOR\r\n";
  std::ofstream menu(dir / "KESMER.MNU", std::ios::binary);
  for (int k = 1; k <= 10; ++k) menu << "Kesmer number " << k << ",K" << k << "\r\n";
}

namespace {

// A forked child that will run the program once let go: it has its files and its
// directory already and waits for one byte on its gate before the exec.
struct ReadyProgram {
  pid_t pid = -1;
  int gate = -1;
  fs::path outputFile;
  fs::path errorFile;
};

// The input goes to a file beside outputFile with ".in" added, and standard error to one with
// ".err" added. In the child, exit code 120 means a file or the chdir failed, 122 means the gate
// closed without a byte, and 121 means execv failed.
ReadyProgram readyProgram(const ProgramStart& start) {
  ReadyProgram ready;
  ready.outputFile = start.outputFile;
  ready.errorFile = start.outputFile.string() + ".err";
  const fs::path inputFile = start.outputFile.string() + ".in";
  {
    std::ofstream in(inputFile, std::ios::binary | std::ios::trunc);
    in << start.input;
  }
  const std::string program = e2e::programPath();
  // execv takes char*, hence the casts; the strings belong to `start`, which outlives the exec.
  std::vector<char*> argv{const_cast<char*>("kesmaint")};
  for (const std::string& argument : start.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  int gate[2];
  // O_CLOEXEC closes both gate ends at the exec, so the program never inherits a gate.
  if (pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  ready.pid = fork();
  if (ready.pid < 0) throw std::runtime_error("fork failed");
  if (ready.pid == 0) {
    const int in = open(inputFile.c_str(), O_RDONLY);
    const int out = open(ready.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(ready.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(start.dir.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& entry : start.environment) putenv(const_cast<char*>(entry.c_str()));
    close(gate[1]);
    char go = 0;
    if (read(gate[0], &go, 1) != 1) _exit(122);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  close(gate[0]);
  ready.gate = gate[1];
  return ready;
}

}  // namespace

std::vector<ProgramRun> runPrograms(const std::vector<ProgramStart>& starts, int timeoutSeconds) {
  std::vector<ReadyProgram> ready;
  for (const ProgramStart& start : starts) ready.push_back(readyProgram(start));

  const auto first = std::chrono::steady_clock::now();
  std::vector<std::size_t> order(starts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // stable_sort keeps the given order among equal delays; a delay already past makes sleep_until
  // return at once.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return starts[a].delay < starts[b].delay; });
  for (std::size_t i : order) {
    std::this_thread::sleep_until(first + starts[i].delay);
    const char go = 1;
    if (write(ready[i].gate, &go, 1) != 1) throw std::runtime_error("cannot start a program");
    close(ready[i].gate);
  }

  std::vector<ProgramRun> runs(starts.size());
  // One deadline bounds all runs, counted from after the last release, so a run waited for late
  // gets only the time left. A run killed at the deadline reports 128 + 9 = 137.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (std::size_t i = 0; i < ready.size(); ++i) {
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(ready[i].pid, &status, WNOHANG);
      if (done == ready[i].pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        runs[i].timedOut = true;
        kill(ready[i].pid, SIGKILL);
        waitpid(ready[i].pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (WIFEXITED(status)) runs[i].exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) runs[i].exitCode = 128 + WTERMSIG(status);
    runs[i].output = readFile(ready[i].outputFile) + readFile(ready[i].errorFile);
  }
  return runs;
}

ProgramRun runProgram(const fs::path& dir, const std::string& input, const fs::path& outputFile,
                      const std::vector<std::string>& environment, int timeoutSeconds,
                      const std::vector<std::string>& arguments) {
  return runPrograms({{dir, input, outputFile, environment, arguments}}, timeoutSeconds).front();
}

std::vector<std::string> skipPausesEnvironment() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // An existing ASAN_OPTIONS is kept, with ':' before the added flag, e.g. "detect_leaks=0"
  // becomes "detect_leaks=0:verify_asan_link_order=0".
  const std::string earlier =
      asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string();
  return {
      std::string("LD_PRELOAD=") + KESMAINT_FAULTS_LIB,
      "KESMAINT_SKIP_PAUSES=1",
      // A sanitizer runtime loaded as a library wants to come first; the preload
      // library is put in front of it on purpose.
      "ASAN_OPTIONS=" + earlier + "verify_asan_link_order=0",
  };
}

std::string resetAllInput() { return "3\r\nX\r\n"; }

// For kesmer 4 this gives "2\r\n4\r\n\r\nX\r\n": the choice, the number, an empty line as the key
// for the pause, then X.
std::string resetOneInput(int kesmer) { return "2\r\n" + std::to_string(kesmer) + "\r\n\r\nX\r\n"; }

std::optional<std::string> fatalReportText(const std::string& output) {
  // The error text must sit between a CRLF and " in module", with the line ended by CRLF; only the
  // first such line is taken.
  static const std::regex line(
      "\r\n([^\r\n]+) in module KESMAINT at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  std::smatch match;
  if (!std::regex_search(output, match, line)) return std::nullopt;
  return match[1].str();
}

void reportFigures(const std::string& line) {
  std::cout << line << std::endl;
  if (const char* file = std::getenv("KESMAINT_FIGURES")) {
    std::ofstream(file, std::ios::app) << line << "\n";
  }
}

int settingFromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  // An empty value falls back, but a value atoi cannot read yields 0, not `fallback`.
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

}  // namespace kesmaint::door
