#include "run/GameManager.h"

#include <algorithm>

#include "engine/runtime/engine.h"
#include "engine/core/math.h"
#include "run/DailyRun.h"
#include "run/GlobalValue.h"
#include "run/RunRecord.h"
#include "shared/SceneEvents.h"
#include "shared/StoredSettings.h"

GameState GameManager::CurrentState() {
    const GameManager* gm = instance.get();
    return gm ? gm->state : GameState::Menu;
}

void GameManager::SetCurrentState(GameState value) {
    if (GameManager* gm = instance.get()) gm->state = value;
}

std::int32_t GameManager::Score() {
    const GameManager* gm = instance.get();
    return gm ? gm->score : 0;
}

void GameManager::SetScore(std::int32_t value) {
    if (GameManager* gm = instance.get()) gm->score = value;
}

std::int32_t GameManager::HighLevel() { return StoredSettings::GetInt(GlobalValue::levelHighest, 1); }

void GameManager::SetHighLevel(std::int32_t value) { StoredSettings::SetInt(GlobalValue::levelHighest, value); }

void GameManager::start() {
    instance = this;
    state = GameState::Menu;
}

void GameManager::Play() {
    state = GameState::Playing;
    SceneEvents::Broadcast("RunPlayerGraphics");
    // Watching someone's run costs no heart.
    if (!RunRecord::PlayingBack()) SceneEvents::Broadcast("HEARTS_MINUS");
    // The first path already lies in the scene; these say how many follow it,
    // so a level chosen in the menu after the load takes effect here.
    GlobalValue::levelPlayingPathLeft = GlobalValue::levelPlaying;
    GlobalValue::levelPathLeft = GlobalValue::levelPlaying;
    // A new run: the last one's outcome has been told.
    GlobalValue::lastRunEnd = GlobalValue::RunEnd::None;
    RunRecord::RunStarted(GlobalValue::levelPlaying);
}

namespace {
constexpr float kWatchedLossSeconds = 2.0f;
// The run's outcome, kept across the reload for the menu to tell.
void remember(GlobalValue::RunEnd end) {
    GlobalValue::lastRunEnd = end;
    GlobalValue::lastRunLevel = GlobalValue::levelPlaying;
    const std::int64_t passed = std::int64_t{GlobalValue::levelPlaying} - GlobalValue::levelPlayingPathLeft;
    GlobalValue::lastRunPaths =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(passed, 0, std::max(0, GlobalValue::levelPlaying)));
}
}  // namespace

void GameManager::GameSuccess() {
    // Someone else's run, watched, unlocks nothing; nor does the daily run.
    const bool daily = DailyRun::Active();
    const bool replayed = RunRecord::PlayingBack();
    const bool watched = replayed || daily;
    if (GlobalValue::lastRunEnd != GlobalValue::RunEnd::Won) remember(GlobalValue::RunEnd::Won);
    RunRecord::RunEnded(true, GlobalValue::lastRunPaths);
    if (daily) {
        GlobalValue::levelPlaying = DailyRun::LevelBefore();
        DailyRun::RunAbandoned();  // when no replay was kept to end it
        return WaitForRestart(1.5f);
    }
    // Held at the 32-bit bound: a stored highest level may already sit there.
    const std::int32_t next = GlobalValue::levelPlaying = engine::addSaturated(GlobalValue::levelPlaying, 1);
    // Equal counts too: winning the level just below the highest unlocks one more.
    if (!watched && next >= HighLevel()) SetHighLevel(engine::addSaturated(HighLevel(), 1));
    if (replayed) GlobalValue::ReturnToOwnLevel();
    // The state stays Playing through the wait; the figure switches itself off.
    WaitForRestart(1.5f);
}

void GameManager::GameOver() {
    // A loss after the door (the figure is off by then) changes nothing told.
    if (GlobalValue::lastRunEnd != GlobalValue::RunEnd::Won) remember(GlobalValue::RunEnd::Lost);
    const bool daily = DailyRun::Active();
    const bool watched = RunRecord::PlayingBack();
    RunRecord::RunEnded(false, GlobalValue::lastRunPaths);
    if (daily) {
        GlobalValue::levelPlaying = DailyRun::LevelBefore();
        DailyRun::RunAbandoned();
    }
    if (watched) GlobalValue::ReturnToOwnLevel();
    state = GameState::Dead;
    // A watched run's fall is seen (and where it went wrong, run/ReplayWatch.h)
    // before the menu; a player's own loss goes straight back to it.
    WaitForRestart(watched ? kWatchedLossSeconds : 0);
}

// Given up with Escape: Play cleared the last outcome, so the menu tells none.
void GameManager::Restart() {
    const bool watched = RunRecord::PlayingBack();
    RunRecord::RunAbandoned();
    if (watched) GlobalValue::ReturnToOwnLevel();
    if (DailyRun::Active()) {
        GlobalValue::levelPlaying = DailyRun::LevelBefore();
        DailyRun::RunAbandoned();
    }
    WaitForRestart(0);
}

void GameManager::WaitForRestart(float time) {
    startRoutine(engine::Wait::forSeconds(time), [this] {
        GlobalValue::isRestart = true;
        world().reloadScene();
    });
}
