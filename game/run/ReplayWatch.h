// Plays a replay's run in the game (`--replay`): one is added to every scene
// as it loads. While a replay waits for its run it leaves the menu alone for
// `menuPause` seconds, sets the replay's level and presses play as a person
// would; the figure then takes its taps from the replay (RunRecord). The "f"
// key switches between normal and double speed while the replay plays;
// Escape gives the run up and goes back to the menu, as in any run.
// A replay that ends in a loss shows where it went wrong: the tile of the last
// tap gets a red mark ("LossMarker"), and the fall is seen before the menu
// comes back (GameManager waits longer after a watched loss).
#pragma once

#include <cstddef>

#include "engine/core/component.h"

namespace engine {
class Registry;
}  // namespace engine

class ReplayWatch : public engine::Component {
public:
    float menuPause = 0.5f;

    void start() override;
    void update() override;
    void fixedUpdate() override;

    static void registerClass(engine::Registry& registry);

private:
    void PressPlay();
    double startTime = 0;
    bool pressedPlay = false;
    bool watching = false;  // the replay's run is being played in this scene
    bool marked = false;
    std::size_t tapsSeen = 0;
    bool haveTap = false;
    float tapX = 0, tapZ = 0;  // where the figure was at the last tap
    void MarkLoss();
};
