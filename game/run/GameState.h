// The run state. Pause is declared and never entered.
#pragma once

#include <cstdint>

enum class GameState : std::int32_t { Menu = 0, Playing = 1, Pause = 2, Dead = 3 };

// The state's name as the state dump, the scene machines' `runState` and the
// browser page show it: "Menu", "Playing", "Pause" or "Dead".
const char* gameStateName(GameState state);
