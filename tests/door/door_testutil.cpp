#include "tests/door/door_testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>

#include "tests/e2e/tmux_testutil.h"

namespace kesmaint::door {
namespace fs = std::filesystem;

std::optional<Bytes> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string differenceOf(const std::optional<Bytes>& actual, const std::optional<Bytes>& expected) {
  if (actual == expected) return "";
  if (!actual) return "the file is missing";
  if (!expected) return "the file should not exist";
  std::size_t i = 0;
  while (i < actual->size() && i < expected->size() && (*actual)[i] == (*expected)[i]) ++i;
  if (i == actual->size() || i == expected->size()) {
    return "length " + std::to_string(actual->size()) + ", expected " +
           std::to_string(expected->size());
  }
  return "byte " + std::to_string(i) + " is " + std::to_string((*actual)[i]) + ", expected " +
         std::to_string((*expected)[i]);
}

void writeDoorTextFiles(const fs::path& dir) {
  std::ofstream(dir / "DOOR.CFG", std::ios::binary) << "NODES=4\r\nPATH=C:\\DOOR\r\n";
  std::ofstream menu(dir / "KESMER.MNU", std::ios::binary);
  for (int k = 1; k <= 10; ++k) menu << "Kesmer number " << k << ",K" << k << "\r\n";
}

ProgramRun runProgram(const fs::path& dir, const std::string& input, const fs::path& outputFile,
                      const std::vector<std::string>& environment, int timeoutSeconds,
                      const std::vector<std::string>& arguments) {
  const fs::path errorFile = outputFile.string() + ".err";
  const fs::path inputFile = outputFile.string() + ".in";
  {
    std::ofstream in(inputFile, std::ios::binary | std::ios::trunc);
    in << input;
  }
  const std::string program = e2e::programPath();
  std::vector<char*> argv{const_cast<char*>("kesmaint")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = open(inputFile.c_str(), O_RDONLY);
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      run.timedOut = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.exitCode = 128 + WTERMSIG(status);
  const auto asText = [](const std::optional<Bytes>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  };
  run.output = asText(readBytes(outputFile)) + asText(readBytes(errorFile));
  return run;
}

std::vector<std::string> skipPausesEnvironment() {
  const char* asan = std::getenv("ASAN_OPTIONS");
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

std::string resetOneInput(int kesmer) { return "2\r\n" + std::to_string(kesmer) + "\r\n\r\nX\r\n"; }

std::optional<std::string> fatalReportText(const std::string& output) {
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
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

}  // namespace kesmaint::door
