#include "run/GameState.h"

#include <array>
#include <cstddef>

const char* gameStateName(GameState state) {
    // Indexed by the state's fixed value: Menu = 0 ... Dead = 3.
    static constexpr std::array<const char*, 4> kNames{"Menu", "Playing", "Pause", "Dead"};
    const auto index = static_cast<std::size_t>(state);
    return index < kNames.size() ? kNames[index] : "Menu";  // outside the enumeration: the menu
}
