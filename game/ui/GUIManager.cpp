/*
 * Drives the start menu, the HUD and the last run's result panel from state kept in GlobalValue,
 * GameManager and DailyRun. start puts the scene in menu mode and settles the offered level, then
 * init and tellLastRun write it out. update starts a due daily run, handles Escape and refreshes
 * the HUD, while Play swaps the menu for the HUD. Levels and outcomes live outside the component,
 * so they survive the scene reload that Daily asks for, and start shows them again.
 */
#include "ui/GUIManager.h"

#include "engine/core/field_codec.h"
#include "engine/core/math.h"
#include "engine/core/time.h"
#include "engine/runtime/engine.h"
#include "run/DailyRun.h"
#include "run/GameManager.h"
#include "run/GameState.h"
#include "run/GlobalValue.h"
#include "run/ReplayWatch.h"
#include "run/RunRecord.h"
#include "service/daily.hpp"
#include "online/platform_services.h"
#include "online/site_link.h"
#include "services/OnlineServices.h"
#include "services/leaderboard/LeaderboardManager.h"
#include "shared/SceneEvents.h"
#include "shared/StoredSettings.h"
#include "ui/SoundManager.h"

namespace {
// Missing widgets are the scene's business; the menu goes on without them.
constexpr double kDailyStartPause = 0.25;

// This helper and the two below skip a reference that yields no object, so callers need no null
// checks.
void setShown(const engine::ObjectRef& object, bool on) {
    if (engine::GameObject* o = object.get()) o->setActive(on);
}
void setText(const engine::Ref<engine::Text>& widget, std::string text) {
    if (engine::Text* t = widget.get()) t->text = std::move(text);
}
void setPicture(const engine::Ref<engine::Image>& widget, const engine::Picture* picture) {
    if (engine::Image* i = widget.get()) i->picture = picture;
}
// `link` as it opens in this run: relative to the site of the bound services.
engine::Result<std::string> pageAddress(const std::string& link) {
    const online::PlatformServices* services = OnlineServices::Find();
    return online::resolveSiteLink(services ? services->siteAddress() : std::string(), link);
}
}  // namespace

void GUIManager::start() {
    instance = this;
    setShown(StartMenu, true);
    setShown(CharacterMenu, false);
    setShown(CharacterMenuNode, false);
    setShown(Title, true);
    setShown(UI, false);
    // The first load of the process offers the highest level reached; after a
    // reload the level that was played (or the one after a win) stays.
    if (!GlobalValue::isRestart) GlobalValue::levelPlaying = GameManager::HighLevel();
    DailyRun::SceneLoaded();
    sceneStart = world().time();
    // Must follow the choice of levelPlaying above, since init writes that level into the label
    // and derives the arrows from it.
    init();
    setPicture(soundImg, GlobalValue::isSound ? soundOn : soundOff);
    setShown(LevelComplete, false);
    setShown(TurnHint, false);
    tellLastRun();
}

// Fills the result panel from the outcome that outlived the reload, or hides it when there is
// none. A daily outcome takes precedence and returns early, so the level and path lines are
// written for other runs only.
void GUIManager::tellLastRun() {
    using End = GlobalValue::RunEnd;
    const End end = GlobalValue::lastRunEnd;
    setShown(RunResult, end != End::None);
    if (end == End::None) return;
    if (const DailyRun::Told told = DailyRun::LastTold(); told != DailyRun::Told::None) {
        const std::int32_t score = DailyRun::LastScore();
        const bool posted = told == DailyRun::Told::Posted;
        // A posted score of 1 reads "Daily run: 1 point"; an unposted 12 reads "Practice run: 12
        // points".
        setText(ResultLine, std::string(posted ? "Daily run: " : "Practice run: ") + std::to_string(score) +
                                (score == 1 ? " point" : " points"));
        setText(ResultDetail, posted ? "Posted to today's daily board" : "Today's daily score is already posted");
        return;
    }
    const std::string level = std::to_string(GlobalValue::lastRunLevel);
    setText(ResultLine, end == End::Won ? "Level " + level + " complete" : "Fell at level " + level);
    const std::int32_t paths = GlobalValue::lastRunPaths;
    // With 2 paths passed at level 3 and a best level of 5, the line becomes "2 of 3 paths, best:
    // level 5". The level doubles as the number of paths to pass.
    std::string detail = std::to_string(paths) + " of " + std::to_string(GlobalValue::lastRunLevel) +
                         (GlobalValue::lastRunLevel == 1 ? " path" : " paths");
    detail += ", best: level " + std::to_string(GameManager::HighLevel());
    setText(ResultDetail, std::move(detail));
}

// Rewrites what depends on the offered level, so it must run after each change of levelPlaying in
// the menu. Next and Pre check no limit themselves and rely on the arrows set here: with a highest
// level of 3, level 1 shows only Next, level 2 both and level 3 only Pre.
void GUIManager::init() {
    setText(DailyText, DailyRun::PostedToday() ? "Practice" : "Daily");
    setText(Level, "Level " + std::to_string(GlobalValue::levelPlaying));
    const std::int32_t high = GameManager::HighLevel();
    const std::int32_t level = GlobalValue::levelPlaying;
    if (high == 1) {
        setShown(NextButton, false);
        setShown(PreButton, false);
    } else if (level == 1) {
        setShown(NextButton, true);
        setShown(PreButton, false);
    } else {
        setShown(NextButton, level != high);
        setShown(PreButton, true);
    }
}

void GUIManager::update() {
    // The daily run's scene has loaded with the day's tiles: its run starts
    // once the scene has settled (its machines take the start a frame late).
    if (DailyRun::Active() && GameManager::CurrentState() == GameState::Menu &&
        engine::timeReached(world().time() - sceneStart, kDailyStartPause) && DailyRun::StartDue())
        Play();
    // The order of the tests decides what Escape does: a level being played restarts, a replay on
    // screen outside play goes back, and only when neither holds does the game quit.
    if (world().get<engine::Input>().keyDown("escape")) {
        auto* watch = world().scene().findFirst<ReplayWatch>();
        if (GameManager::CurrentState() == GameState::Playing) {
            if (GameManager* gm = GameManager::instance.get()) gm->Restart();
        } else if (watch && watch->OnScreen()) {
            watch->Back();  // before the watched run starts, or during its fall
        } else {
            world().quit();
        }
    }
    // Every frame and in every state, also while the HUD is hidden.
    setText(pathLeft, std::to_string(GlobalValue::levelPlayingPathLeft));
    // Read after the daily start and Escape above, since either may have changed the state within
    // this frame.
    const bool playing = GameManager::CurrentState() == GameState::Playing;
    // From the door to the reload the run is won: say so over the HUD.
    const bool won = playing && GlobalValue::lastRunEnd == GlobalValue::RunEnd::Won;
    // Written when the level changes, not every frame (a frame allocates nothing).
    if (won && GlobalValue::lastRunLevel != levelCompleteTold) {
        levelCompleteTold = GlobalValue::lastRunLevel;
        setText(LevelCompleteText, "Level " + std::to_string(levelCompleteTold) + " complete");
    }
    setShown(LevelComplete, won);
    // A watched run's taps are the replay's: no hint to tap.
    setShown(TurnHint, playing && !won && !RunRecord::PlayingBack() &&
                           StoredSettings::GetInt(GlobalValue::firstTurnDone, 0) == 0);
}

// Also called by update when a daily run is due, not only by a button. The panels switch even when
// no GameManager is present.
void GUIManager::Play() {
    // A run that is not the daily one tells no daily outcome afterwards.
    if (!DailyRun::Active()) DailyRun::ClearTold();
    if (GameManager* gm = GameManager::instance.get()) gm->Play();
    setShown(StartMenu, false);
    setShown(UI, true);
    setShown(Title, false);
    setShown(RunResult, false);
}

void GUIManager::Next() {
    SoundManager::PlaySfx("Click");
    // Saturating addition keeps the level from wrapping at the integer limit; init then hides this
    // button once the highest level is reached.
    GlobalValue::levelPlaying = engine::addSaturated(GlobalValue::levelPlaying, 1);
    init();
}

void GUIManager::Pre() {
    SoundManager::PlaySfx("Click");
    GlobalValue::levelPlaying = engine::addSaturated(GlobalValue::levelPlaying, -1);
    init();
}

void GUIManager::Sound() {
    const bool wasOn = GlobalValue::isSound;
    GlobalValue::isSound = !GlobalValue::isSound;
    GlobalValue::isMusic = !GlobalValue::isMusic;
    // The state before the flip picks the branch: turning off mutes both sound and music, turning
    // on sets both back to 1.
    if (wasOn) {
        setPicture(soundImg, soundOff);
        SoundManager::SetSoundVolume(0);
        SoundManager::SetMusicVolume(0);
    } else {
        setPicture(soundImg, soundOn);
        SoundManager::SetSoundVolume(1);
        SoundManager::SetMusicVolume(1);
        SoundManager::PlaySfx("Click");  // heard: the volume is already back
    }
}

void GUIManager::Daily() {
    // Ignored during a replay and outside the menu, where the reload below would cut off what is
    // running.
    if (RunRecord::PlayingBack() || GameManager::CurrentState() != GameState::Menu) return;
    SoundManager::PlaySfx("Click");
    // Arm must get the offered level before the next line replaces it with the daily one.
    // isRestart then keeps start from overwriting the daily level with the highest one after the
    // reload.
    DailyRun::Arm(GlobalValue::levelPlaying);
    GlobalValue::levelPlaying = DailyRun::Level();
    GlobalValue::isRestart = true;
    world().reloadScene();
}

void GUIManager::DailyBoard() { Quernfold::social::LeaderboardManager::ShowDailyBoard(DailyRun::Today()); }

void GUIManager::DailyBoardYesterday() {
    // Yesterday is found by converting today's date to a day number, subtracting 1 and converting
    // back, so month and year ends need no special case. If the date does not convert, no board
    // opens.
    const auto today = service::daily::dayOf(DailyRun::Today());
    if (today) Quernfold::social::LeaderboardManager::ShowDailyBoard(service::daily::dateOfDay(*today - 1));
}

void GUIManager::openPage(const std::string& link) {
    engine::Result<std::string> address = pageAddress(link);
    // A link that cannot be resolved is logged and nothing opens.
    if (!address) return world().trace().error("GUIManager: " + address.error());
    world().openLink(*address);  // which opens http and https addresses only
}

void GUIManager::OpenFacebook() { openPage(facebookLink); }

// The button reads "Store page": it opens the game's page about its store.
void GUIManager::OpenStoreLink() { openPage(storeLink); }

// This button and the next two only announce the press; what follows is up to whoever handles the
// event, such as the scene's reactions.
void GUIManager::OpenCharacterStore() { SceneEvents::Broadcast("Open_Character_Store"); }

void GUIManager::SetCharacterButton() { SceneEvents::Broadcast("Set_Active_Player"); }

void GUIManager::BuyCharacterButton() { SceneEvents::Broadcast("Buy_Character_Check"); }

// The strings are the names by which scene data reaches these members: a reaction's "operation" is
// resolved against the class's registered operations, so renaming one here breaks scene files that
// still use the old name.
void GUIManager::registerClass(engine::Registry& registry) {
    registry.add<GUIManager>("GUIManager")
        .field("StartMenu", &GUIManager::StartMenu)
        .field("CharacterMenu", &GUIManager::CharacterMenu)
        .field("CharacterMenuNode", &GUIManager::CharacterMenuNode)
        .field("Title", &GUIManager::Title)
        .field("Level", &GUIManager::Level)
        .field("NextButton", &GUIManager::NextButton)
        .field("PreButton", &GUIManager::PreButton)
        .field("soundImg", &GUIManager::soundImg)
        .field("soundOn", &GUIManager::soundOn)
        .field("soundOff", &GUIManager::soundOff)
        .field("storeLink", &GUIManager::storeLink)
        .field("facebookLink", &GUIManager::facebookLink)
        .field("UI", &GUIManager::UI)
        .field("pathLeft", &GUIManager::pathLeft)
        .field("DiamondsAmount", &GUIManager::DiamondsAmount)
        .field("RunResult", &GUIManager::RunResult)
        .field("ResultLine", &GUIManager::ResultLine)
        .field("ResultDetail", &GUIManager::ResultDetail)
        .field("LevelComplete", &GUIManager::LevelComplete)
        .field("LevelCompleteText", &GUIManager::LevelCompleteText)
        .field("TurnHint", &GUIManager::TurnHint)
        .field("DailyText", &GUIManager::DailyText)
        .op("Play", &GUIManager::Play)
        .op("Next", &GUIManager::Next)
        .op("Pre", &GUIManager::Pre)
        .op("Sound", &GUIManager::Sound)
        .op("Daily", &GUIManager::Daily)
        .op("DailyBoard", &GUIManager::DailyBoard)
        .op("DailyBoardYesterday", &GUIManager::DailyBoardYesterday)
        .op("OpenFacebook", &GUIManager::OpenFacebook)
        .op("OpenStoreLink", &GUIManager::OpenStoreLink)
        .op("OpenCharacterStore", &GUIManager::OpenCharacterStore)
        .op("SetCharacterButton", &GUIManager::SetCharacterButton)
        .op("BuyCharacterButton", &GUIManager::BuyCharacterButton);
}
