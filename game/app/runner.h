// The game's command line: options, script, trace and state dump (docs/command-line.md).
#pragma once

#include <iosfwd>
#include <span>

// Runs the game as `zigzag ARGS...` would, on the backend the options ask
// for; returns the exit status (0 normal end, 2 bad arguments or files, 1 any
// other failure).
int runGame(std::span<const char* const> args, std::ostream& out, std::ostream& err);
