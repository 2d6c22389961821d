// The menu tests' scene: the game's own interface, wallet and sound manager
// templates around a game manager, on the game's real assets.
#pragma once

#include <string>

#include "support/scene_fixture.h"
#include "run/GameManager.h"
#include "engine/statemachine/state_machines.h"
#include "run/GlobalValue.h"
#include "setup/game_setup.h"
#include "ui/GUIManager.h"
#include "shared/GameWorld.h"

// `machines`: the scene's state machines, none by default.
inline std::string menuScene(const std::string& machines = "[]") {
    return R"({ "name": "menu", "objects": [
        { "name": "GameManager", "components": [ { "class": "GameManager" } ] },
        { "name": "SoundManager", "components": [
            { "class": "SoundManager", "musics": ["Music1"], "sounds": ["Start", "Click"] } ] },
        { "name": "Canvas", "template": "UI" },
        { "name": "Wallet", "template": "Wallet" } ],
      "machines": )" + machines + " }";
}

class MenuFixture : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        GlobalValue::ResetForTests();
        assetDir = ZIGZAG_ASSET_DIR;
        traceOn = true;
    }
    void TearDown() override {
        machines.reset();  // it leaves hooks on the engine
        SceneFixture::TearDown();
        GlobalValue::ResetForTests();
    }
    // Starts the menu scene with `settings` as the stored settings file.
    void startMenu(const std::string& settings = "{}", const std::string& scene = menuScene()) {
        writeFile("data/settings.json", settings);
        machines.reset();  // a second start: the old machines go before their engine
        start(scene, [this](engine::Registry& r) {
            registerGameComponents(r);
            GameWorld::Bind(*engine);
            machines = installStateMachines(*engine);
        });
        engine->setInputHook([this](engine::Engine& e) {
            for (const std::string& key : keys) e.input().pressKey(key);
            keys.clear();
        });
    }
    // Runs one frame with `key` going down in it.
    void frameWithKey(const std::string& key) {
        keys.push_back(key);
        frames(1);
    }
    engine::GameObject& object(const std::string& name) {
        engine::GameObject* o = engine->scene().findObject(name);
        EXPECT_TRUE(o != nullptr) << name;
        return *o;
    }
    bool shown(const std::string& name) { return object(name).activeSelf(); }
    std::string textOf(const std::string& name) {
        auto* t = object(name).getComponent<engine::Text>();
        return t ? t->text : "(no text)";
    }
    void click(const std::string& name) {
        auto* b = object(name).getComponent<engine::Button>();
        ASSERT_TRUE(b != nullptr) << name;
        b->click();
    }
    GUIManager& gui() { return first<GUIManager>(); }

    std::vector<std::string> keys;
    std::unique_ptr<engine::StateMachines> machines;
};
