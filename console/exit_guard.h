// The last resort for giving the terminal back.
//
// Every ordinary way out (the normal end, a break, a fatal report) restores the
// backend itself. A way out that skips the stack's destructors would leave the
// operator's terminal in raw mode, with no echo and a hidden cursor: exit() called
// from anywhere, or std::terminate after an exception nobody caught. While a backend
// is guarded, both restore it first.
#pragma once

#include "console/backend.h"

namespace kesmaint {

// Guards `backend`, in place of any backend guarded before: only one is at a time.
void guardTerminal(ConsoleBackend* backend);
// Lets go of `backend`, if it is the one guarded; a backend calls it when it has
// restored itself, so that the guard does not restore it a second time.
void unguardTerminal(ConsoleBackend* backend);

}  // namespace kesmaint
