// Plays a replay's run in the game (`--replay`): one is added to every scene
// as it loads. While a replay waits for its run it leaves the menu alone for
// `menuPause` seconds, sets the replay's level and presses play as a person
// would; the figure then takes its taps from the replay (RunRecord). The "f"
// key, or the "Speed" button of the controls shown while it plays
// (template "ReplayControls"), switches between normal and double speed;
// Escape or the controls' "Back" ends the watching and goes back to the menu.
// A replay watched from the leaderboard (WatchFromBoard) plays in place of
// the player's own level, which the menu offers again afterwards.
// A replay that ends in a loss shows where it went wrong: the tile of the last
// tap gets a red mark ("LossMarker"), and the fall is seen before the menu
// comes back (GameManager waits longer after a watched loss).
#pragma once

#include <cstddef>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {
class Registry;
class World;
}  // namespace engine
namespace replay {
struct Replay;
}  // namespace replay

class ReplayWatch : public engine::Component {
public:
    float menuPause = 0.5f;

    void start() override;
    void update() override;
    void fixedUpdate() override;

    // The controls' operations: ends the watching (back to the menu), and
    // switches between normal and double speed.
    void Back();
    void ToggleSpeed();

    // Plays `r` in the scene reloaded now, in place of the player's own
    // level (kept for afterwards); false when a run is under way.
    static bool WatchFromBoard(engine::World& world, const replay::Replay& r);
    // The controls are shown: a replay plays in this scene, or its run has
    // just ended there.
    bool OnScreen() const;

    static void registerClass(engine::Registry& registry);

private:
    void ShowControls();
    void ShowSpeed();
    void PressPlay();
    engine::ObjectRef controls;  // the "ReplayControls" shown over this scene
    double startTime = 0;
    bool pressedPlay = false;
    bool watching = false;  // the replay's run is being played in this scene
    bool marked = false;
    std::size_t tapsSeen = 0;
    bool haveTap = false;
    float tapX = 0, tapZ = 0;  // where the figure was at the last tap
    void MarkLoss();
};
