// The game's command line: options, script, trace and state dump (see README).
#pragma once

#include <iosfwd>
#include <memory>
#include <span>

#include "app/run_options.h"
#include "engine/platform/platform.h"

// Runs the game as `zigzag ARGS...` would; returns the exit status
// (0 normal end, 2 bad arguments or files, 1 any other failure).
int runGame(std::span<const char* const> args, std::ostream& out, std::ostream& err);

// The game as a platform runs it: init loads and checks everything, each
// frame applies the stop rules of the command line, shutdown writes what the
// run leaves behind. `opts`, `out` and `err` must outlive it.
class GameApplication : public engine::Application {
public:
    // After shutdown (or a refused init): 0 normal end, 2 bad files, 1 the
    // state dump could not be written.
    virtual int exitCode() const = 0;
};
std::unique_ptr<GameApplication> makeGameApplication(const RunOptions& opts, std::ostream& out,
                                                     std::ostream& err);
