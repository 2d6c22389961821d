// The single owner of the run state: enters the menu at start-up, starts a run
// on Play, ends it with GameSuccess (the door), GameOver (the finish volume) or
// Restart (Escape), records the highest level reached and reloads the scene.
#pragma once

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/component_ref.h"  // ComponentRef
#include "run/GameState.h"

namespace engine {
class Registry;
}  // namespace engine

class GameManager : public engine::Component {
public:
    // The live game manager; set in its start-up step, null once its scene is gone.
    static inline engine::ComponentRef<GameManager> instance;

    // The state of the live game manager; Menu when there is none (a scene
    // without a game manager never runs).
    static GameState CurrentState();
    static void SetCurrentState(GameState value);
    static std::int32_t Score();
    static void SetScore(std::int32_t value);
    // The highest level the menu lets the player choose, read from the stored
    // settings on every access (1 when nothing is stored).
    static std::int32_t HighLevel();
    static void SetHighLevel(std::int32_t value);

    void start() override;

    void Play();
    void GameSuccess();
    void GameOver();
    void Restart();

private:
    // Waits `time` seconds (0 still waits for the next frame), marks the
    // process as restarted and reloads the scene.
    void WaitForRestart(float time);

    GameState state = GameState::Menu;
    std::int32_t score = 0;  // no operation of the run changes it
};
