// What decides a run, recorded while it is played and fed back when a replay
// is played: the seed the run's tiles come from, the level, and each tap as
// the count of physics steps the figure had moved when it turned. Frame times
// never enter: a tap read in a frame's step takes effect before the next
// physics step, and the count says which one.
//
// Process-wide, like GlobalValue: a run's record outlives the reload that ends
// it. Main thread only (the replay verifier holds its own lock around a run).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "replay/replay_format.h"

namespace engine {
class Random;
class World;
}  // namespace engine

struct RunRecord {
    // The build identity stamped on every replay (replay/build_identity.h);
    // 0 until the application sets it, and then no replay is kept.
    static void SetBuild(std::uint64_t build);
    static std::uint64_t Build();

    // The seed of a scene's tiles: drawn from the shared generator, unless a
    // replay being played back brings its own. The path generator calls it
    // once at its start-up; the run started in that scene is recorded with it.
    static std::uint64_t SeedForScene(engine::World& world);
    // The seed that SeedForScene draws from `shared` (two 32-bit draws).
    static std::uint64_t DrawSeed(engine::Random& shared);

    // Playback: the next scene's run takes the replay's seed, and its taps
    // come at the recorded steps instead of from the input. Ends when that
    // run ends, or with StopPlayback.
    static void BeginPlayback(const replay::Replay& r);
    static void StopPlayback();
    // A replay is being played (its run not yet started, or running).
    static bool PlayingBack();
    // The replay being played, while PlayingBack().
    static const replay::Replay* Playback();

    // GameManager.Play: a run of `level` starts (the figure has not moved yet).
    static void RunStarted(std::int32_t level);
    // A run is being recorded (started, not ended).
    static bool Running();
    // The figure, before each physics step it moves in: true once for each
    // recorded tap due before this step while a replay plays.
    static bool TurnDue();
    // The figure turned (a live tap); recorded at the current step count.
    static void Turned();
    // The figure moved one physics step.
    static void Stepped();
    // Steps moved in the current run (or in the last one, once it ended).
    static std::int64_t Steps();
    // Taps of the current run so far (or of the last one), by step.
    static const std::vector<std::int64_t>& Taps();
    // The run ended at the door (won) or with the fall, having passed `paths`
    // marked turns. Escape (Restart) abandons it: no replay is kept.
    static void RunEnded(bool won, std::int32_t paths);
    static void RunAbandoned();

    // The replay of the last run that ended in this process.
    static const std::optional<replay::Replay>& Last();
    // Called with the replay of each live run as it ends (not of a replay played
    // back); the game keeps it with the stored settings.
    static void SetOnRunEnded(std::function<void(const replay::Replay&)> listener);

    // Everything back as a fresh process holds it (listener and build included).
    static void Reset();
};
