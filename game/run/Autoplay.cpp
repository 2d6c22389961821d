#include "run/Autoplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "run/GameManager.h"
#include "run/GameState.h"
#include "run/GlobalValue.h"
#include "run/PlayerController.h"

namespace {

// The process-wide tally; the components come and go with the scene.
struct Tally {
    std::optional<std::int32_t> levels;
    std::int32_t won = 0;
    std::int32_t lost = 0;
    bool finished = false;
    bool gaveUp = false;
    bool summaryLogged = false;
    double lastWinTime = 0;  // game time of the last level won, or of the start
    std::chrono::steady_clock::time_point wallStart{};
};
Tally g_tally;

constexpr float kGrid = 2;  // tiles lie 2 across and 2 forward of each other
// How far to the side of the branch tile's centre the figure may pass and still
// be on it (a tile reaches about 1.4 across the path): contacts with tile edges
// push the figure a little off the centre line.
constexpr float kOnLine = 1.2f;
constexpr float kSegmentSlack = 1e-4f;  // float slack at the ends of a half step
constexpr float kLeftTile = 1.5f;       // this far from a tile's centre the figure is off it

// The built-in player gives up when no level has been won for this long in
// game time: a fixed allowance plus one per path of the level in play. A path
// takes about 6 s to run, so this is five times what any level needs, and a
// scene that cannot be won (no figure, a figure switched off or far away)
// still ends.
constexpr double kGiveUpBase = 120;    // seconds
constexpr double kGiveUpPerPath = 30;  // seconds per path; level n has n + 1
double giveUpAfter(std::int32_t level) {
    return kGiveUpBase + kGiveUpPerPath * (std::max(0.0, static_cast<double>(level)) + 1.0);
}

void logSummary(engine::World& e, bool insideFrame) {
    if (g_tally.summaryLogged) return;
    g_tally.summaryLogged = true;
    using namespace std::chrono;
    const double wall = duration<double>(steady_clock::now() - g_tally.wallStart).count();
    // Inside a frame, that frame counts too; after the loop, frame() is the count.
    const std::int64_t frames = insideFrame ? e.frame() + 1 : e.frame();
    const double fps = wall > 0 ? static_cast<double>(frames) / wall : 0.0;
    e.trace().notice("autoplay: " + std::to_string(g_tally.won) + " levels won, " + std::to_string(g_tally.lost) +
                  " runs lost, " + std::to_string(frames) + " frames, " + engine::Trace::number(e.nextFrameTime()) +
                  " s game time, " + engine::Trace::number(wall) + " s wall clock, " +
                  std::to_string(static_cast<std::int64_t>(std::llround(fps))) + " frames/s");
}

}  // namespace

void Autoplay::Begin(std::optional<std::int32_t> levels) {
    g_tally = Tally{};
    g_tally.levels = levels;
    g_tally.wallStart = std::chrono::steady_clock::now();
    g_tally.finished = levels && *levels <= 0;
}

bool Autoplay::Finished() { return g_tally.finished; }
bool Autoplay::GaveUp() { return g_tally.gaveUp; }
void Autoplay::LogSummary(engine::World& e) { logSummary(e, false); }
std::int32_t Autoplay::LevelsWon() { return g_tally.won; }
std::int32_t Autoplay::RunsLost() { return g_tally.lost; }

void Autoplay::start() {
    startTime = world().time();
    if (auto* controller = world().scene().findFirst<PlayerController>()) figure = controller->gameObject().ref();
}

void Autoplay::PressPlay() {
    pressedPlay = true;
    levelAtPlay = GlobalValue::levelPlaying;
    // The menu's play button, when the scene has a menu; it starts the run itself.
    if (engine::Component* menu = world().scene().findFirstOfClass("GUIManager")) {
        if (const engine::OperationInfo* play = menu->classInfo().findOperation("Play")) {
            play->invoke(*menu, engine::OpArg{});
            return;
        }
    }
    if (auto* gm = GameManager::instance.get()) gm->Play();
}

void Autoplay::EndRun(bool won) {
    runOver = true;
    if (won) {
        ++g_tally.won;
        g_tally.lastWinTime = world().time();
    } else {
        ++g_tally.lost;
    }
    if (won && g_tally.levels && g_tally.won >= *g_tally.levels && !g_tally.finished) {
        g_tally.finished = true;
        logSummary(world(), true);
    }
}

void Autoplay::update() {
    if (g_tally.finished) return;
    const std::int32_t level = pressedPlay ? levelAtPlay : GlobalValue::levelPlaying;
    if (const double limit = giveUpAfter(level); world().time() - g_tally.lastWinTime > limit) {
        g_tally.finished = true;
        g_tally.gaveUp = true;
        logSummary(world(), true);
        world().trace().error("autoplay: gave up: no level won in " + engine::Trace::number(limit) +
                               " s of game time at level " + std::to_string(level));
        return;
    }
    if (runOver) return;
    if (!pressedPlay) {
        if (engine::timeReached(world().time() - startTime, menuPause)) PressPlay();
        return;
    }
    if (!GameManager::instance) return;
    // The door raises the level being played; the finish volume ends in Dead.
    if (GlobalValue::levelPlaying > levelAtPlay)
        EndRun(true);
    else if (GameManager::CurrentState() == GameState::Dead)
        EndRun(false);
}

const std::vector<engine::ObjectRef>& Autoplay::Markers() {
    const engine::Scene& scene = world().scene();
    if (markersAt != scene.treeChanges()) {
        markersAt = scene.treeChanges();
        markers.clear();
        scene.forEachObject([&](engine::GameObject& o) {
            if (o.tag() == "CorrectTurn") markers.push_back(o.ref());
        });
    }
    return markers;
}

std::optional<Autoplay::Branch> Autoplay::PassedBranch(engine::Vec3 from, engine::Vec3 to) {
    const float dx = to.x - from.x, dz = to.z - from.z;
    const float len2 = dx * dx + dz * dz;
    if (len2 < 1e-8f) return std::nullopt;
    std::optional<Branch> passed;
    for (const engine::ObjectRef& ref : Markers()) {
        const engine::GameObject* marker = ref.get();
        if (!marker || marker->removalPending() || !marker->activeInHierarchy()) continue;
        // The marked turn sits on the first tile of its path; the tile's centre is what counts.
        const engine::Vec3 m = marker->parent() ? marker->parent()->position() : marker->position();
        // A new path starts one step forward of its branch, on either diagonal.
        for (const float side : {-kGrid, kGrid}) {
            const float bx = m.x + side, bz = m.z - kGrid;
            const float t = ((bx - from.x) * dx + (bz - from.z) * dz) / len2;
            // Tap in the step that ends nearest the centre (within half a step
            // either way), so the figure leaves the tile as close to its middle as it can.
            if (t <= 0.5f + kSegmentSlack || t > 1.5f + kSegmentSlack) continue;
            const float ox = from.x + dx * t - bx, oz = from.z + dz * t - bz;
            if (ox * ox + oz * oz <= kOnLine * kOnLine) passed = Branch{ref, {bx, m.y, bz}};
        }
        if (passed) break;
    }
    return passed;
}

void Autoplay::fixedUpdate() {
    engine::GameObject* body = figure.get();
    if (!body || !body->activeInHierarchy()) {
        havePosition = false;
        return;
    }
    const engine::Vec3 now = body->position();
    if (tapped) {
        const float ox = now.x - tapped->centre.x, oz = now.z - tapped->centre.z;
        if (ox * ox + oz * oz > kLeftTile * kLeftTile) tapped.reset();
    }
    const bool playing =
        pressedPlay && !runOver && GameManager::instance && GameManager::CurrentState() == GameState::Playing;
    if (playing && havePosition) {
        if (auto branch = PassedBranch(lastPosition, now); branch && !(tapped && tapped->marker == branch->marker)) {
            world().get<engine::Input>().pressPointer();
            tapped = branch;
        }
    }
    lastPosition = now;
    havePosition = true;
}

void Autoplay::registerClass(engine::Registry& registry) {
    registry.add<Autoplay>("Autoplay").field("menuPause", &Autoplay::menuPause);
}
