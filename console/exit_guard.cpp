#include "console/exit_guard.h"

#include <cstdlib>
#include <exception>

namespace kesmaint {
namespace {

// The backend to give back if the program leaves without calling restore(): atexit
// and terminate handlers take no argument, so it has to be global.
ConsoleBackend* gGuarded = nullptr;
std::terminate_handler gPreviousTerminate = nullptr;

void restoreGuarded() {
  ConsoleBackend* backend = gGuarded;
  gGuarded = nullptr;
  if (backend != nullptr) backend->restore();
}

[[noreturn]] void terminateRestoringTerminal() {
  restoreGuarded();
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

}  // namespace

void guardTerminal(ConsoleBackend* backend) {
  // Installed once for the whole run: atexit handlers cannot be taken back.
  static const bool installed = [] {
    // The C library has room for at least 32 handlers and this is the program's
    // only one, so it cannot be refused.
    static_cast<void>(std::atexit(restoreGuarded));
    gPreviousTerminate = std::set_terminate(terminateRestoringTerminal);
    return true;
  }();
  static_cast<void>(installed);
  gGuarded = backend;
}

void unguardTerminal(ConsoleBackend* backend) {
  if (gGuarded == backend) gGuarded = nullptr;
}

}  // namespace kesmaint
