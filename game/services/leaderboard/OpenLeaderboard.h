// A button behaviour: a click opens the games service's leaderboard screen,
// signed in or not. Needs a Button on its own object.
#pragma once

#include "engine/core/component.h"
#include "engine/core/registry.h"

class OpenLeaderboard : public engine::Component {
public:
    void onCreate() override;
    void OnClicked();
    static void registerClass(engine::Registry& registry);
};
