#include "shared/SceneMachines.h"

#include "run/GameManager.h"
#include "run/GameState.h"
#include "run/GlobalValue.h"
#include "services/leaderboard/LeaderboardActions.h"

engine::MachineCatalog makeSceneMachineCatalog() {
    using engine::Value;
    using engine::ValueType;
    engine::MachineCatalog catalog;
    // Every scene event that a component of the game sends.
    catalog.addEvents({"RunPlayerGraphics", "HEARTS_MINUS", "Coin_Collected", "Diamond_Collected", "Heart_Collected",
                       "Open_Character_Store", "Set_Active_Player", "Buy_Character_Check", "Rewarded_AD_Ready",
                       "Rewarded_AD_NotReady", "Reward_Player", "Rewarded_AD_Opened", "Rewarded_AD_Closed",
                       "Rewarded_AD_Failed", "AD_Interstitial_Closed", "AD_Interstitial_Failed"});
    // The run, as conditions and texts read it.
    catalog.addValue("runState", ValueType::Text,
                     [] { return Value{std::string(gameStateName(GameManager::CurrentState()))}; });
    catalog.addValue("levelPlaying", ValueType::Int, [] { return Value{GlobalValue::levelPlaying}; });
    catalog.addValue("highLevel", ValueType::Int, [] { return Value{GameManager::HighLevel()}; });
    // The game's own actions: each subsystem that offers some adds them here
    // with catalog.addAction(NAME, INPUTS, RUN).
    addLeaderboardActions(catalog);
    return catalog;
}
