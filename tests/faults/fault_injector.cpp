// A preload library that makes one chosen file-system call of the program fail.
//
// Loaded with LD_PRELOAD into kesmaint, it stands in front of the C library for the
// calls that change the door's files: write, pwrite(v), renameat(2), linkat, unlinkat,
// fsync, fdatasync and the record lock requests of fcntl. Only calls on files in the
// door directory count; the terminal output, the transcript and anything else pass
// through untouched and uncounted. The driver first runs the program with counting
// only, then once per counted call with that call failed, so that every step of a
// reset is seen to fail.
//
// Settings come from the environment:
//   KESMAINT_FAULT_DIR     absolute, resolved path of the door directory (else inert)
//   KESMAINT_FAULT_REPORT  file rewritten after every counted call with the counts
//                          ("write 3", "pwrite 12", ...) and, once it has happened,
//                          "fired <kind> <occurrence> <errno> <path>"
//   KESMAINT_FAULT_TRACE   file that every counted call but the lock requests is
//                          appended to as it is made, one line each: its kind and
//                          the paths it touches ("pwrite /door/KESMER.USR", "link
//                          /door/KESMER.CMT /door/KESMAINT.UNC", "fsync /door" for
//                          the directory), so that a test can check their order
//   KESMAINT_FAULT_KIND    write, pwrite, rename, link, unlink, fsync, fdatasync or
//                          lock
//   KESMAINT_FAULT_AT      which call of that kind fails, counted from 1
//   KESMAINT_FAULT_ERRNO   EIO, ENOSPC, EACCES (or a number); or KILL: the program
//                          is killed (SIGKILL) just before that call is made
//   KESMAINT_SKIP_PAUSES   when set, sleeps return at once: the two-second pauses
//                          after choice 3 come after all its file work, and a test
//                          that runs it hundreds of times need not wait them out
//
// It also plays someone else who can write to the door directory, putting a
// symbolic link in place of one of the program's files at the worst moment:
//   KESMAINT_PLANT_NAME    the entry of the door directory to put the link at
//   KESMAINT_PLANT_LINK    what the link leads to
//   KESMAINT_PLANT_WHEN    "unlink": just after the program removes that entry;
//                          "rename": just before the program renames it (the file
//                          there is removed first)
// and adds "planted <when> <name>" to the report once it has.
//
// The program under test is single-threaded, so the counters below are plain
// process-wide variables: an interposer has nowhere else to keep them.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

enum Kind { kWrite, kPwrite, kRename, kUnlink, kFsync, kFdatasync, kLock, kLink, kKindCount };
constexpr const char* kKindNames[kKindCount] = {"write", "pwrite",    "rename", "unlink",
                                                "fsync", "fdatasync", "lock",   "link"};
constexpr int kKillInstead = -1;  // KESMAINT_FAULT_ERRNO=KILL

struct Settings {
  bool loaded = false;
  std::string dir;
  std::string report;
  std::string trace;
  int failKind = -1;
  long failAt = 0;
  int failErrno = 0;
  bool skipPauses = false;
  std::string plantName;
  std::string plantLink;
  std::string plantWhen;
};

struct State {
  Settings settings;
  long counts[kKindCount] = {};
  std::string fired;
  std::string planted;
  bool inside = false;  // our own file calls never count
};

State& state() {
  static State s;
  return s;
}

template <typename Fn>
Fn realFunction(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int errnoFromText(const char* text) {
  if (text == nullptr) return EIO;
  if (strcmp(text, "KILL") == 0) return kKillInstead;
  if (strcmp(text, "EIO") == 0) return EIO;
  if (strcmp(text, "ENOSPC") == 0) return ENOSPC;
  if (strcmp(text, "EACCES") == 0) return EACCES;
  if (strcmp(text, "EPERM") == 0) return EPERM;
  if (strcmp(text, "EROFS") == 0) return EROFS;
  return atoi(text);
}

const Settings& settings() {
  State& s = state();
  if (!s.settings.loaded) {
    s.settings.loaded = true;
    if (const char* dir = getenv("KESMAINT_FAULT_DIR")) s.settings.dir = dir;
    if (const char* report = getenv("KESMAINT_FAULT_REPORT")) s.settings.report = report;
    if (const char* trace = getenv("KESMAINT_FAULT_TRACE")) s.settings.trace = trace;
    if (const char* kind = getenv("KESMAINT_FAULT_KIND")) {
      for (int k = 0; k < kKindCount; ++k) {
        if (strcmp(kind, kKindNames[k]) == 0) s.settings.failKind = k;
      }
    }
    if (const char* at = getenv("KESMAINT_FAULT_AT")) s.settings.failAt = atol(at);
    s.settings.failErrno = errnoFromText(getenv("KESMAINT_FAULT_ERRNO"));
    s.settings.skipPauses = getenv("KESMAINT_SKIP_PAUSES") != nullptr;
    if (const char* name = getenv("KESMAINT_PLANT_NAME")) s.settings.plantName = name;
    if (const char* link = getenv("KESMAINT_PLANT_LINK")) s.settings.plantLink = link;
    if (const char* when = getenv("KESMAINT_PLANT_WHEN")) s.settings.plantWhen = when;
  }
  return s.settings;
}

// Lexically resolved directory part of `path` (relative to `base` when not absolute).
std::string directoryOf(const std::string& base, const char* path) {
  std::string full = path[0] == '/' ? std::string(path) : base + "/" + path;
  const auto slash = full.find_last_of('/');
  std::string dir = slash == 0 ? std::string("/") : full.substr(0, slash);
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) != nullptr) return resolved;
  return dir;
}

std::string currentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

// What a descriptor names, as /proc shows it ("... (deleted)" for an unlinked file).
std::string descriptorPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return std::string();
  return std::string(target, static_cast<std::size_t>(n));
}

std::string directoryOfDescriptor(int dirfd) {
  return dirfd == AT_FDCWD ? currentDirectory() : descriptorPath(dirfd);
}

// The door directory itself (its fsync) or a file directly inside it.
bool inDoorDirectory(const std::string& path) {
  const std::string& dir = settings().dir;
  if (dir.empty() || path.empty()) return false;
  if (path == dir) return true;
  return path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/' && path.find('/', dir.size() + 1) == std::string::npos;
}

// Without a door directory the library only skips pauses: no call is looked at, so
// that it costs the program nothing.
bool descriptorInDoor(int fd) {
  return !settings().dir.empty() && inDoorDirectory(descriptorPath(fd));
}

bool pathInDoor(const std::string& base, const char* path) {
  if (settings().dir.empty() || path == nullptr || path[0] == '\0') return false;
  const std::string dir = directoryOf(base, path);
  return dir == settings().dir;
}

// Writes `text` to the file at `path` (created if missing) opened with `mode`
// (O_TRUNC or O_APPEND), past this library's own stand-ins.
void writeWhole(const std::string& path, int mode, const std::string& text) {
  static auto realOpen = realFunction<int (*)(const char*, int, ...)>("open");
  static auto realWrite = realFunction<ssize_t (*)(int, const void*, size_t)>("write");
  static auto realClose = realFunction<int (*)(int)>("close");
  const int fd = realOpen(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = realWrite(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  realClose(fd);
}

void writeReport() {
  const Settings& set = settings();
  if (set.report.empty()) return;
  std::string text;
  for (int k = 0; k < kKindCount; ++k) {
    text += kKindNames[k];
    text += ' ';
    text += std::to_string(state().counts[k]);
    text += '\n';
  }
  text += state().fired;
  text += state().planted;
  writeWhole(set.report, O_TRUNC, text);
}

// Adds the line "<kind> <what>" to the trace.
void writeTrace(Kind kind, const std::string& what) {
  const Settings& set = settings();
  if (set.trace.empty() || kind == kLock) return;
  writeWhole(set.trace, O_APPEND, std::string(kKindNames[kind]) + " " + what + "\n");
}

// Counts one call of `kind` on `what`; true when this call is the one to fail, with
// errno set for the caller to return.
bool countCall(Kind kind, const std::string& what) {
  State& s = state();
  if (s.inside) return false;
  s.inside = true;
  const long occurrence = ++s.counts[kind];
  const Settings& set = settings();
  const bool fail = set.failKind == kind && set.failAt == occurrence;
  if (fail) {
    s.fired = "fired " + std::string(kKindNames[kind]) + " " + std::to_string(occurrence) + " " +
              std::to_string(set.failErrno) + " " + what + "\n";
  }
  writeReport();
  if (!fail) writeTrace(kind, what);
  s.inside = false;
  if (fail && set.failErrno == kKillInstead) kill(getpid(), SIGKILL);
  if (fail) errno = set.failErrno;
  return fail;
}

bool countDescriptor(Kind kind, int fd) {
  if (state().inside || !descriptorInDoor(fd)) return false;
  return countCall(kind, descriptorPath(fd));
}

// `path` as a full path, when relative to the directory open on `dir`.
std::string fullPath(int dir, const char* path) {
  if (path == nullptr || path[0] == '/') return path != nullptr ? path : "";
  return directoryOfDescriptor(dir) + "/" + path;
}

// A call on the name `path` in `dir`; `from` is the other name a rename or a link
// touches, told with it.
bool countPath(Kind kind, int dir, const char* path, const std::string& from = "") {
  if (state().inside || !pathInDoor(directoryOfDescriptor(dir), path)) return false;
  return countCall(kind, from.empty() ? fullPath(dir, path) : from + " " + fullPath(dir, path));
}

// The last element of `path`.
std::string entryName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Puts the symbolic link in place of `path` (relative to `dir`) when `when` is the
// moment chosen and `path` names the chosen entry of the door directory. Once only.
void plantLink(const char* when, int dir, const char* path) {
  State& s = state();
  const Settings& set = settings();
  if (s.inside || !s.planted.empty() || set.plantName.empty() || set.plantWhen != when) return;
  if (path == nullptr || entryName(path) != set.plantName) return;
  if (!pathInDoor(directoryOfDescriptor(dir), path)) return;
  static auto realUnlinkat = realFunction<int (*)(int, const char*, int)>("unlinkat");
  realUnlinkat(dir, path, 0);
  if (symlinkat(set.plantLink.c_str(), dir, path) != 0) return;
  s.planted = "planted " + std::string(when) + " " + set.plantName + "\n";
  s.inside = true;
  writeReport();
  s.inside = false;
}

bool isLockRequest(int cmd) {
  return cmd == F_SETLK || cmd == F_OFD_SETLK
#if defined(F_SETLK64) && F_SETLK64 != F_SETLK
         || cmd == F_SETLK64
#endif
      ;
}

int forwardFcntl(const char* name, int fd, int cmd, void* argument) {
  using Fn = int (*)(int, int, ...);
  static Fn realFcntl = realFunction<Fn>("fcntl");
  static Fn realFcntl64 = realFunction<Fn>("fcntl64");
  Fn real = (strcmp(name, "fcntl64") == 0 && realFcntl64 != nullptr) ? realFcntl64 : realFcntl;
  if (isLockRequest(cmd) && countDescriptor(kLock, fd)) return -1;
  return real(fd, cmd, argument);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
  static auto real = realFunction<ssize_t (*)(int, const void*, size_t)>("write");
  if (countDescriptor(kWrite, fd)) return -1;
  return real(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static auto real = realFunction<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (countDescriptor(kPwrite, fd)) return -1;
  return real(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  static auto real = realFunction<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (countDescriptor(kPwrite, fd)) return -1;
  return real(fd, buffer, count, offset);
}

// Gathered writes count as pwrite: the program writes records with either.
ssize_t pwritev(int fd, const struct iovec* vectors, int count, off_t offset) {
  static auto real = realFunction<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  if (countDescriptor(kPwrite, fd)) return -1;
  return real(fd, vectors, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec* vectors, int count, off64_t offset) {
  static auto real =
      realFunction<ssize_t (*)(int, const struct iovec*, int, off64_t)>("pwritev64");
  if (countDescriptor(kPwrite, fd)) return -1;
  return real(fd, vectors, count, offset);
}

int renameat(int oldDir, const char* oldPath, int newDir, const char* newPath) {
  static auto real = realFunction<int (*)(int, const char*, int, const char*)>("renameat");
  if (countPath(kRename, newDir, newPath, fullPath(oldDir, oldPath))) return -1;
  plantLink("rename", oldDir, oldPath);
  return real(oldDir, oldPath, newDir, newPath);
}

int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath,
              unsigned int flags) {
  static auto real =
      realFunction<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (countPath(kRename, newDir, newPath, fullPath(oldDir, oldPath))) return -1;
  plantLink("rename", oldDir, oldPath);
  return real(oldDir, oldPath, newDir, newPath, flags);
}

int linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags) {
  static auto real = realFunction<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (countPath(kLink, newDir, newPath, fullPath(oldDir, oldPath))) return -1;
  return real(oldDir, oldPath, newDir, newPath, flags);
}

int unlinkat(int dir, const char* path, int flags) {
  static auto real = realFunction<int (*)(int, const char*, int)>("unlinkat");
  if (countPath(kUnlink, dir, path)) return -1;
  const int result = real(dir, path, flags);
  if (result == 0) plantLink("unlink", dir, path);
  return result;
}

int fsync(int fd) {
  static auto real = realFunction<int (*)(int)>("fsync");
  if (countDescriptor(kFsync, fd)) return -1;
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = realFunction<int (*)(int)>("fdatasync");
  if (countDescriptor(kFdatasync, fd)) return -1;
  return real(fd);
}

// fcntl's third argument is an int or a pointer depending on the command; on the
// platforms we build for both travel in the same register, so it is passed on as a
// pointer-sized value.
int fcntl(int fd, int cmd, ...) {
  va_list list;
  va_start(list, cmd);
  void* argument = va_arg(list, void*);
  va_end(list);
  return forwardFcntl("fcntl", fd, cmd, argument);
}

int fcntl64(int fd, int cmd, ...) {
  va_list list;
  va_start(list, cmd);
  void* argument = va_arg(list, void*);
  va_end(list);
  return forwardFcntl("fcntl64", fd, cmd, argument);
}

int nanosleep(const struct timespec* request, struct timespec* remaining) {
  static auto real = realFunction<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
  if (settings().skipPauses) return 0;
  return real(request, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request,
                    struct timespec* remaining) {
  static auto real =
      realFunction<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>(
          "clock_nanosleep");
  if (settings().skipPauses) return 0;
  return real(clock, flags, request, remaining);
}

}  // extern "C"
