// The game's command line: options, script, trace and state dump (see README).
#pragma once

#include <iosfwd>
#include <memory>
#include <span>
#include <variant>

#include "engine/run_options.h"

namespace engine {
class Engine;
class Platform;
}  // namespace engine

// Runs the game as `zigzag ARGS...` would; returns the exit status
// (0 normal end, 2 bad arguments or files, 1 any other failure).
int runGame(std::span<const char* const> args, std::ostream& out, std::ostream& err);

// One run of the game, a frame at a time, for loops that are not ours (the
// browser calls once per displayed frame). runGame is open, frame until
// false, close.
class GameSession {
public:
    // Loads the scene, script and built-in player and starts the scene on
    // `platform` (headless when null). Returns the session, or the exit status
    // after one error line on `err`.
    static std::variant<std::unique_ptr<GameSession>, int> open(const engine::RunOptions& opts, std::ostream& out,
                                                                std::ostream& err,
                                                                std::unique_ptr<engine::Platform> platform = nullptr);
    ~GameSession();

    // Runs the next frame; false (and no frame) once the run is over by its
    // options (frames, seconds, levels won) or because the game quit.
    bool frame();
    // Ends the run once: the built-in player's summary, settings, state dump.
    // Returns the exit status.
    int close(std::ostream& err);

    engine::Engine& engine();

private:
    struct State;
    explicit GameSession(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
