// A button behaviour: a click reports `score` to the current leaderboard
// (through the sign-in gate). Needs a Button on its own object.
#pragma once

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/registry.h"

class PostScore : public engine::Component {
public:
    std::int32_t score = 10;

    void onCreate() override;
    void OnClicked();
    static void registerClass(engine::Registry& registry);
};
