/*
 * Registers the service components: first those of the online layer, then the game's own classes
 * for ads, backend and leaderboards. A new component class of this group needs its registerClass
 * call here.
 */
#include "services/register_services.h"

#include "online/platform_services.h"
#include "services/BackendInit.h"
#include "services/GoogleADSystem.h"
#include "services/leaderboard/LeaderboardInit.h"
#include "services/leaderboard/OpenLeaderboard.h"
#include "services/leaderboard/PostScore.h"

void registerServicesComponents(engine::Registry& registry) {
    online::registerServiceComponents(registry);
    GoogleADSystem::registerClass(registry);
    BackendInit::registerClass(registry);
    Quernfold::social::LeaderboardInit::registerClass(registry);
    OpenLeaderboard::registerClass(registry);
    PostScore::registerClass(registry);
}
