/*
 * Runs the start-up as a chain of one-frame waits, from start through storeId to initialize, so
 * that the id is stored before the sign-in begins.
 */
#include "services/leaderboard/LeaderboardInit.h"

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "services/leaderboard/LeaderboardManager.h"
#include "shared/StoredSettings.h"

namespace Quernfold::social {

void LeaderboardInit::start() {
    startRoutine(engine::Wait::nextFrame(), [this] { storeId(); });
}

void LeaderboardInit::storeId() {
    if (leaderboardIds) {
        LeaderboardManager::SetLEADERBOARDID(leaderboardIds->LEADERBOARDID());
        StoredSettings::Save();
    } else {
        world().trace().error("LeaderboardInit: on '" + gameObject().name() + "': no leaderboardIds asset");
    }
    // Goes on without an ids asset too: the sign-in does not depend on it.
    startRoutine(engine::Wait::nextFrame(), [this] { initialize(); });
}

void LeaderboardInit::initialize() {
    // The flag outlives a scene reload, so the next scene's component stores the id again but
    // skips Init.
    if (!LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED) LeaderboardManager::Init();
    LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED = true;
    world().destroy(gameObject());
}

void LeaderboardInit::registerClass(engine::Registry& registry) {
    registry.add<LeaderboardInit>("LeaderboardInit").field("leaderboardIds", &LeaderboardInit::leaderboardIds);
}

}  // namespace Quernfold::social
