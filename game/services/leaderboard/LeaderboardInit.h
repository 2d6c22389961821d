// In the game scene: its start-up routine stores the leaderboard id one
// frame after start-up and, once per process, activates the games service
// and starts the sign-in one frame after that; then it removes its own
// scene object.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/registry.h"
#include "services/leaderboard/LEADERBOARDIDS.h"

namespace Quernfold::social {

class LeaderboardInit : public engine::Component {
public:
    const LEADERBOARDIDS* leaderboardIds = nullptr;  // required, set in the scene

    void start() override;
    void SetLEADERBORDIDS(const LEADERBOARDIDS* t) { leaderboardIds = t; }

    static void registerClass(engine::Registry& registry);

private:
    void storeId();
    void initialize();
};

}  // namespace Quernfold::social
