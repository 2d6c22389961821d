// Everything the runner needs to know about the game: its component classes,
// what it does before the first scene, and its part of the state dump.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace engine {
class Engine;
class Registry;
class Scene;
class StateMachines;
}  // namespace engine

// Registers every component class of the game (and the engine's own).
void registerGameComponents(engine::Registry& registry);
// The scene state machines with everything the game offers them; made after
// registerGameComponents and kept while the engine runs scenes.
std::unique_ptr<engine::StateMachines> installStateMachines(engine::Engine& engine);
// Runs once when the application loads, before the first scene; binds the
// engine for the game's static facades (shared/GameWorld.h).
void initializeGame(engine::Engine& engine);
// Adds the game's values to the state dump: globals, state, highLevel.
void dumpGameState(nlohmann::ordered_json& out);

// The built-in player: when set, it is added to every scene as it loads and
// ends the run after `levels` won levels (unbounded when empty).
struct AutoplayOptions {
    std::optional<std::int32_t> levels;
};
void installAutoplay(engine::Engine& engine, const AutoplayOptions& options);
// True once the built-in player has won all the levels it was asked for, or
// has given up on a scene where no level is won (then autoplayGaveUp()).
bool autoplayFinished();
bool autoplayGaveUp();
// Replays: `build` is stamped on every run's replay, and each live run's
// replay is kept with the stored settings as it ends (run/ReplayShelf.h).
void installRunRecord(std::uint64_t build);
// Plays `r` back in the next scene (run/ReplayWatch.h).
namespace replay {
struct Replay;
}
void installReplayWatch(engine::Engine& engine, const replay::Replay& r);
// Watching from the leaderboard and --watch: the games service hands the
// game a fetched replay's bytes, and the game plays them in a scene reloaded
// at once, or says why it cannot (damaged, another build, a run under way).
namespace online {
class GamesService;
}
void installReplayWatching(engine::Engine& engine, online::GamesService& games);
// Prints the built-in player's summary if it has not been printed yet.
void finishAutoplay(engine::Engine& engine);
