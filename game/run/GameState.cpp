#include "run/GameState.h"

const char* gameStateName(GameState state) {
    switch (state) {
        case GameState::Menu:
            return "Menu";
        case GameState::Playing:
            return "Playing";
        case GameState::Pause:
            return "Pause";
        case GameState::Dead:
            return "Dead";
    }
    return "Menu";  // a value outside the enumeration reads as the menu
}
