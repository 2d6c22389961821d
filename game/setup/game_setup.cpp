#include "setup/game_setup.h"

#include <cassert>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/runtime/engine.h"
#include "engine/runtime/engine_components.h"
#include "engine/statemachine/state_machines.h"
#include "engine/ui/widgets.h"
#include "input/CustomComposite.h"
#include "online/games_service.h"
#include "replay/replay_format.h"
#include "run/Autoplay.h"
#include "run/DailyRun.h"
#include "run/GameManager.h"
#include "run/GameState.h"
#include "run/GlobalValue.h"
#include "run/ReplayShelf.h"
#include "run/ReplayWatch.h"
#include "run/RunRecord.h"
#include "run/register_player.h"
#include "run/register_run.h"
#include "services/leaderboard/LeaderboardManager.h"
#include "services/register_services.h"
#include "shared/GameWorld.h"
#include "shared/SceneMachines.h"
#include "ui/register_sound.h"
#include "ui/register_ui.h"

void registerGameComponents(engine::Registry& registry) {
    engine::registerEngineComponents(registry);
    registerRunComponents(registry);
    registerPlayerComponents(registry);
    registerUiComponents(registry);
    registerSoundComponents(registry);
    registerServicesComponents(registry);
    engine::registerStateMachineComponents(registry);
}

std::unique_ptr<engine::StateMachines> installStateMachines(engine::Engine& engine) {
    return std::make_unique<engine::StateMachines>(engine, makeSceneMachineCatalog());
}

void initializeGame(engine::Engine& engine) {
    // The static facades (SceneEvents, StoredSettings, ...) act on this engine.
    GameWorld::Bind(engine);
    // Bindings in the input configuration may name the composite from the start.
    CustomComposite::Initialize(engine.inputSystem());
    // Each run of the game is a process of its own, also when tests run
    // several in one: the games service is activated and signed in anew.
    Quernfold::social::LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED = false;
}

void dumpGameState(nlohmann::ordered_json& out) {
    out["globals"] = {{"isSound", GlobalValue::isSound},
                      {"isMusic", GlobalValue::isMusic},
                      {"isRestart", GlobalValue::isRestart},
                      {"levelPlaying", GlobalValue::levelPlaying},
                      {"levelPlayingPathLeft", GlobalValue::levelPlayingPathLeft},
                      {"levelPathLeft", GlobalValue::levelPathLeft}};
    out["state"] = gameStateName(GameManager::CurrentState());
    out["highLevel"] = GameManager::HighLevel();
}

void installAutoplay(engine::Engine& engine, const AutoplayOptions& options) {
    Autoplay::Begin(options.levels);
    const engine::ClassInfo* info = engine.registry().find("Autoplay");
    assert(info && "registerGameComponents runs before installAutoplay");
    // A root of its own, adopted after the scene's objects: its steps come
    // after the figure's in every frame.
    engine.addSceneSetup([info](engine::Scene& scene) {
        auto player = std::make_unique<engine::GameObject>("Autoplay");
        player->addComponent(info->create());
        scene.adopt(std::move(player));
    });
}

bool autoplayFinished() { return Autoplay::Finished(); }
bool autoplayGaveUp() { return Autoplay::GaveUp(); }

void finishAutoplay(engine::Engine& engine) { Autoplay::LogSummary(engine); }

void installRunRecord(std::uint64_t build) {
    RunRecord::Reset();
    RunRecord::SetBuild(build);
    DailyRun::Reset();
    DailyRun::SetPoster([](const std::string& date, std::int32_t score, const std::string& replay) {
        Quernfold::social::LeaderboardManager::ReportDailyScore(date, score, replay);
    });
    // A daily run is no level's best: its level is the day's, not one played up to.
    RunRecord::SetOnRunEnded([](const replay::Replay& r) {
        if (!DailyRun::RunEnded(r)) ReplayShelf::Keep(r);
    });
}

namespace {

// Every scene from the next one on gets a ReplayWatch, once: a scene that
// has one shows the setup is in place already.
void addReplayWatchToScenes(engine::Engine& engine) {
    if (engine.hasScene() && engine.scene().findFirst<ReplayWatch>()) return;
    const engine::ClassInfo* info = engine.registry().find("ReplayWatch");
    assert(info && "registerGameComponents runs before installReplayWatch");
    engine.addSceneSetup([info](engine::Scene& scene) {
        auto watch = std::make_unique<engine::GameObject>("ReplayWatch");
        watch->addComponent(info->create());
        scene.adopt(std::move(watch));
    });
}

}  // namespace

void installReplayWatch(engine::Engine& engine, const replay::Replay& r) {
    RunRecord::BeginPlayback(r);
    addReplayWatchToScenes(engine);
}

void installReplayWatching(engine::Engine& engine, online::GamesService& games) {
    // A game before this one in the process (tests run several) may have
    // ended while watching: its player's level comes back, as in a new process.
    GlobalValue::ReturnToOwnLevel();
    games.setReplayPlayer([&engine](const std::string& bytes) -> std::string {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        auto r = replay::decodeReplay(std::span<const std::uint8_t>(data, bytes.size()));
        if (!r) return "That replay is damaged";
        if (r->build != RunRecord::Build()) return "Replay of another game version";
        if (!engine.hasScene()) return "Not while the game loads";
        addReplayWatchToScenes(engine);
        if (!ReplayWatch::WatchFromBoard(engine, *r)) return "Not while a run is on";
        engine.trace().log("replay: watching a run of level " + std::to_string(r->level));
        return "";
    });
}
