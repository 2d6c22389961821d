// Plays a replay's run in the game (`--replay`): one is added to every scene
// as it loads. While a replay waits for its run it leaves the menu alone for
// `menuPause` seconds, sets the replay's level and presses play as a person
// would; the figure then takes its taps from the replay (RunRecord). The "f"
// key switches between normal and double speed while the replay plays;
// Escape gives the run up and goes back to the menu, as in any run.
#pragma once

#include "engine/core/component.h"

namespace engine {
class Registry;
}  // namespace engine

class ReplayWatch : public engine::Component {
public:
    float menuPause = 0.5f;

    void start() override;
    void update() override;

    static void registerClass(engine::Registry& registry);

private:
    void PressPlay();
    double startTime = 0;
    bool pressedPlay = false;
};
