// The start menu and the heads-up display of the game scene. At start-up it
// shows the menu with the offered level and the sound switch; its operations
// are what the menu's buttons call. Every frame it writes the paths left into
// the HUD and handles Escape: a running level restarts, anywhere else the
// game quits. It keeps no state of its own: the level and the switches live
// in GlobalValue, the run state in GameManager, sound in SoundManager.
#pragma once

#include <string>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/component_ref.h"
#include "engine/ui/widgets.h"

namespace engine {
class Registry;
}  // namespace engine

class GUIManager : public engine::Component {
public:
    engine::ObjectRef StartMenu;
    engine::ObjectRef CharacterMenu;
    engine::ObjectRef CharacterMenuNode;  // hidden with the character menu at start-up
    engine::ObjectRef Title;
    engine::Ref<engine::Text> Level;      // "Level N", the offered level
    engine::ObjectRef NextButton;
    engine::ObjectRef PreButton;
    engine::Ref<engine::Image> soundImg;
    const engine::Picture* soundOn = nullptr;
    const engine::Picture* soundOff = nullptr;
    // The pages the store's "Store page" button and the menu's web button
    // open: web addresses, or pages of the game's own site named relative to
    // it ("about.html", online/site_link.h); with no site known in this run
    // a relative one is refused with an error line.
    std::string storeLink = "your store link";
    std::string facebookLink = "your facebook link";
    engine::ObjectRef UI;                 // the HUD panel shown during a run
    engine::Ref<engine::Text> pathLeft;
    engine::Ref<engine::Text> DiamondsAmount;  // filled by the scene's reactions, not here
    // What the last run did, told by the menu of the reloaded scene until the
    // next Play: a panel with a headline ("Level 3 complete", "Fell at level
    // 3") and a line of detail (paths passed, the best level).
    engine::ObjectRef RunResult;
    engine::Ref<engine::Text> ResultLine;
    engine::Ref<engine::Text> ResultDetail;
    // Shown in the HUD from the door until the reload: "Level N complete".
    engine::ObjectRef LevelComplete;
    engine::Ref<engine::Text> LevelCompleteText;
    std::int32_t levelCompleteTold = 0;  // the level LevelCompleteText names (0: none yet)
    // "Tap to turn", shown during a run until the player's first turn ever
    // (stored under "FirstTurnDone").
    engine::ObjectRef TurnHint;
    // The daily run's button: "Daily" until today's score is posted, then
    // "Practice" (run/DailyRun.h).
    engine::Ref<engine::Text> DailyText;

    static inline engine::ComponentRef<GUIManager> instance;

    void start() override;
    void update() override;

    void Play();
    // Step the offered level; the arrows' visibility keeps it within 1..HighLevel.
    void Next();
    void Pre();
    void Sound();
    // Today's daily run: the scene reloads with the day's tiles and the run starts.
    void Daily();
    // The daily boards of today and of yesterday, with the player's own rank.
    void DailyBoard();
    void DailyBoardYesterday();
    void OpenFacebook();
    void OpenStoreLink();
    void OpenCharacterStore();
    void SetCharacterButton();
    void BuyCharacterButton();

    static void registerClass(engine::Registry& registry);

private:
    void init();
    void tellLastRun();
    void openPage(const std::string& link);
    double sceneStart = 0;
};
