// Opening web links on desktop systems. The engine checks the address first
// (Engine::openLink accepts http and https only); these functions only hand
// it on. Main thread.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace engine {

// Hands `url` to the desktop's handler (xdg-open). Fails, saying what went
// wrong, when the handler cannot be started.
Status openLinkDesktop(std::string_view url);

// Starts `program` (looked up on PATH) with `argument` as its only argument,
// without a shell, its standard output sent to /dev/null so it cannot mix
// into the trace. Does not wait for it; the child is reaped when it ends.
Status launchDetached(const char* program, std::string_view argument);

}  // namespace engine
