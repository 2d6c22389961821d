// The built-in player (`--autoplay`). One is added to every scene as it loads;
// the tally of won and lost runs is process-wide so it survives the reloads.
//
// It plays only as a person would: it waits out the menu, presses play (the
// menu's "Play" operation, or the game manager's when the scene has no menu),
// and taps when the figure passes the branch tile of the newest path. It reads
// what is on screen - the figure's position and the marked turns that show the
// first tile of each path - and never moves the figure itself.
//
// Taps are injected from its physics step: the figure moves only in physics
// steps, and the frame steps (where the figure reads taps) come after them in
// the same frame, so a tap pressed in the step that reaches the branch turns
// the figure before it moves again. The scene's own objects come first in the
// component order, so the figure has already made its move when this looks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class World;
class Registry;
}  // namespace engine

class Autoplay : public engine::Component {
public:
    // Seconds the menu is left alone after the scene loads before play is pressed.
    float menuPause = 0.5f;

    void start() override;
    void update() override;
    void fixedUpdate() override;

    // Starts a tally for this process: the player stops after `levels` won
    // levels (never when empty) and logs its summary then.
    static void Begin(std::optional<std::int32_t> levels);
    static bool Finished();
    // Finished without winning the levels asked for: no level was won for
    // several minutes of game time (more for longer levels).
    static bool GaveUp();
    // Logs the run's summary once: when the last level is won, or when the run
    // ends another way (frames, seconds, quit).
    static void LogSummary(engine::World& e);
    static std::int32_t LevelsWon();
    static std::int32_t RunsLost();

    static void registerClass(engine::Registry& registry);

private:
    void PressPlay();
    void EndRun(bool won);
    struct Branch {
        engine::ObjectRef marker;  // the marked turn of the path that starts there
        engine::Vec3 centre{};
    };
    // The branch tile the figure's last step took it over, if any: the tile
    // just before the first tile of a path.
    std::optional<Branch> PassedBranch(engine::Vec3 from, engine::Vec3 to);
    // The marked turns of the scene, depth first, read again only when the
    // scene's tree has changed (tags are set before objects join a scene).
    const std::vector<engine::ObjectRef>& Markers();

    engine::ObjectRef figure;
    double startTime = 0;
    bool pressedPlay = false;
    bool runOver = false;
    std::int32_t levelAtPlay = 0;
    bool havePosition = false;
    engine::Vec3 lastPosition{};
    // The branch last tapped at: no second tap there until the figure has left its tile.
    std::optional<Branch> tapped;
    std::vector<engine::ObjectRef> markers;
    std::uint64_t markersAt = 0;  // the scene's treeChanges() when they were listed
};
