// Real frames on a small scene with the platform's services: the ad layer,
// the games service and the backend, on the service core in process (a
// SQLite file in the test's data folder) or on a server named by URL.
// Completions arrive on worker threads, so waits are "run frames until".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "online/platform_services.h"
#include "engine/statemachine/state_machines.h"
#include "engine/ui/widgets.h"
#include "scene_fixture.h"
#include "services/OnlineServices.h"
#include "services/leaderboard/LeaderboardManager.h"
#include "services/leaderboard/LeaderboardManager.h"
#include "services/register_services.h"
#include "setup/game_setup.h"
#include "server/support/text_replays.hpp"
#include "trace_details.h"
#include "shared/GameWorld.h"

class ServicesFixture : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        assetDir = ZIGZAG_ASSET_DIR;
        traceOn = true;
        ads.latencySeconds = 0.002;
        ads.countdownSeconds = 1;
    }
    void TearDown() override {
        stop();
        SceneFixture::TearDown();
    }
    // Ends the run as a process would: the service workers first, then the
    // machines (they leave hooks on the engine), then the engine.
    void stop() {
        services.reset();
        machines.reset();
        engine.reset();
    }

    // Starts a scene of `objectsJson` and `machinesJson` with the game's
    // classes, its state machines and the services.
    void startServices(const std::string& objectsJson, const std::string& machinesJson = "[]") {
        beforeSceneStart = [this] {
            services.emplace(*engine, online::PlatformServicesDesc{
                                          .servicesUrl = servicesUrl,
                                          .ads = ads,
                                          .defaultLeaderboard = "com.quernfold.zigzag",
                                          .shownBoardSetting = "__LEADERBOARDID",
                                          .requestTimeoutSeconds = 2,
                                          .replayCheck = testing_support::textReplayCheck(),
                                      });
            OnlineServices::Bind(*services);
        };
        start("{ \"name\": \"services\", \"objects\": " + objectsJson + ", \"machines\": " + machinesJson + " }",
              [this](engine::Registry& r) {
                  registerGameComponents(r);
                  GameWorld::Bind(*engine);
                  machines = installStateMachines(*engine);
              });
    }

    // Runs frames until `done` holds (or about `seconds` of real time passed).
    template <class Pred>
    bool runUntil(Pred done, double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            engine->runFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    bool runUntilLogged(const std::string& kind, const std::string& details, double seconds = 10) {
        return runUntil([&] { return traced(kind, details) > 0; }, seconds);
    }

    // Calls a named operation of the first component of `className`.
    void call(const std::string& className, const std::string& operation) {
        engine::Component* c = engine->scene().findFirstOfClass(className);
        ASSERT_TRUE(c) << className;
        const engine::OperationInfo* op = c->classInfo().findOperation(operation);
        ASSERT_TRUE(op) << className << "." << operation;
        op->invoke(*c, {});
    }

    // The DETAILS of the trace lines of these kinds, in order.
    std::vector<std::string> lines(const std::string& kind) const {
        return test_support::tracedDetails(out.str(), kind);
    }

    std::optional<std::string> servicesUrl;
    online::ads::AdConfig ads;
    std::unique_ptr<engine::StateMachines> machines;
    std::optional<online::PlatformServices> services;
};

// The games service in a fresh process for each test, and every score posted
// with a won run that reaches it (a fresh one each time), as the game posts
// its kept best runs.
class LeaderboardFixture : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        Quernfold::social::LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED = false;
        Quernfold::social::LeaderboardManager::ReplayFor = [](const std::string&, std::int32_t score) -> std::optional<std::string> {
            return testing_support::wonReplay(score);
        };
    }
    void TearDown() override {
        Quernfold::social::LeaderboardManager::ReplayFor = &Quernfold::social::LeaderboardManager::KeptReplayFor;
        ServicesFixture::TearDown();
    }
    void click(const std::string& object) {
        engine->scene().findObject(object)->getComponent<engine::Button>()->click();
    }
    bool signedIn() {
        return runUntil([] { return Quernfold::social::LeaderboardManager::IsInitialized(); });
    }
    std::string textOf(const std::string& object) {
        engine::GameObject* o = engine->scene().findObject(object);
        return o ? o->getComponent<engine::Text>()->text : "<missing>";
    }
};
