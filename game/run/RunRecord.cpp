/*
 * Keeps one process-wide record, g_run, through which the scene, the figure and the game manager
 * share a run. SeedForScene fixes the scene's seed, RunStarted copies it into the run, and then
 * each physics step asks TurnDue, reports turns with Turned and counts itself with Stepped.
 * RunEnded packs the result into a replay, while RunAbandoned drops the run without one. A replay
 * being played back passes through two states, waiting and started, told apart by playbackStarted.
 */
#include "run/RunRecord.h"

#include <utility>
#include <vector>

#include "engine/core/random.h"
#include "engine/core/world.h"

namespace {

struct State {
    std::uint64_t build = 0;
    std::uint64_t sceneSeed = 0;
    std::optional<std::uint64_t> nextSeed;
    std::optional<replay::Replay> playback;
    bool playbackStarted = false;
    std::size_t nextTap = 0;
    bool running = false;
    std::int32_t level = 0;
    std::uint64_t seed = 0;
    std::int64_t steps = 0;
    std::vector<std::int64_t> taps;
    std::optional<replay::Replay> last;
    std::function<void(const replay::Replay&)> onEnded;
};
// The list of taps has its room before the first run, so that the frame a
// run starts in takes no allocation (Reset gives it the same room again).
State freshState() {
    State state;
    state.taps.reserve(1024);
    return state;
}
State g_run = freshState();

}  // namespace

void RunRecord::SetBuild(std::uint64_t build) { g_run.build = build; }
std::uint64_t RunRecord::Build() { return g_run.build; }

std::uint64_t RunRecord::DrawSeed(engine::Random& shared) {
    const std::uint64_t high = shared.next();
    // The first draw must be taken into a variable of its own, as the order of two calls within
    // one expression is not fixed. Draws of 1 and then 2 give 0x100000002.
    return (high << 32) | shared.next();
}

std::uint64_t RunRecord::SeedForScene(engine::World& world) {
    // A waiting replay wins over a seed set by SetNextSeed, and both leave the shared generator
    // where it was. Once the replay has started, its seed no longer applies to new scenes.
    if (g_run.playback && !g_run.playbackStarted) {
        g_run.sceneSeed = g_run.playback->seed;
    } else if (g_run.nextSeed) {
        g_run.sceneSeed = *g_run.nextSeed;
    } else {
        g_run.sceneSeed = DrawSeed(world.random());
    }
    // Cleared whichever branch was taken, so a set seed serves one scene at most, even when a
    // replay's seed took its place.
    g_run.nextSeed.reset();
    return g_run.sceneSeed;
}

void RunRecord::SetNextSeed(std::optional<std::uint64_t> seed) { g_run.nextSeed = seed; }

void RunRecord::BeginPlayback(const replay::Replay& r) {
    g_run.playback = r;
    g_run.playbackStarted = false;
    g_run.nextTap = 0;
}

void RunRecord::StopPlayback() {
    g_run.playback.reset();
    g_run.playbackStarted = false;
}

bool RunRecord::PlayingBack() { return g_run.playback.has_value(); }
// The pointer leads into g_run and is no longer valid after StopPlayback, which RunEnded also
// calls for a watched run.
const replay::Replay* RunRecord::Playback() { return g_run.playback ? &*g_run.playback : nullptr; }

void RunRecord::RunStarted(std::int32_t level) {
    g_run.running = true;
    g_run.level = level;
    g_run.seed = g_run.sceneSeed;
    g_run.steps = 0;
    g_run.taps.clear();
    g_run.taps.reserve(1024);  // the list keeps its room from run to run: no allocation here
    if (g_run.playback) {
        g_run.playbackStarted = true;
        g_run.nextTap = 0;
    }
}

bool RunRecord::Running() { return g_run.running; }

bool RunRecord::TurnDue() {
    if (!g_run.running || !g_run.playback || !g_run.playbackStarted) return false;
    const auto& taps = g_run.playback->taps;
    // The match is exact, so taps must be in ascending order. With taps 3, 3, 7 at step 3, two
    // calls return true and the third returns false until the count reaches 7.
    if (g_run.nextTap >= taps.size() || taps[g_run.nextTap] != g_run.steps) return false;
    ++g_run.nextTap;
    return true;
}

void RunRecord::Turned() {
    if (g_run.running) g_run.taps.push_back(g_run.steps);
}

void RunRecord::Stepped() {
    if (g_run.running) ++g_run.steps;
}

std::int64_t RunRecord::Steps() { return g_run.steps; }
const std::vector<std::int64_t>& RunRecord::Taps() { return g_run.taps; }

void RunRecord::RunEnded(bool won, std::int32_t paths) {
    if (!g_run.running) return;
    g_run.running = false;
    // Read before StopPlayback, which clears both values it depends on. A replay still waiting
    // does not count as watched and stays queued.
    const bool watched = g_run.playback && g_run.playbackStarted;
    if (watched) StopPlayback();
    replay::Replay r;
    r.build = g_run.build;
    r.seed = g_run.seed;
    r.level = g_run.level < 1 ? 1 : g_run.level;
    r.won = won;
    // Kept within 0 and the level, which is itself at least 1: at level 3, 5 paths become 3 and -1
    // becomes 0.
    r.paths = paths < 0 ? 0 : (paths > r.level ? r.level : paths);
    r.steps = g_run.steps;
    r.taps = g_run.taps;
    g_run.last = std::move(r);
    // A run beyond what a replay may describe is told but not kept.
    if (g_run.last->steps > replay::kMaxSteps) return;
    if (g_run.onEnded && g_run.build != 0 && !watched) g_run.onEnded(*g_run.last);
}

void RunRecord::RunAbandoned() {
    g_run.running = false;
    // A replay that has not started survives, so it can still play in the scene loaded next.
    if (g_run.playback && g_run.playbackStarted) StopPlayback();
}

const std::optional<replay::Replay>& RunRecord::Last() { return g_run.last; }

void RunRecord::SetOnRunEnded(std::function<void(const replay::Replay&)> listener) {
    g_run.onEnded = std::move(listener);
}

void RunRecord::Reset() {
    g_run = freshState();
}
