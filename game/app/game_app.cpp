#include "app/game_app.h"
#include "common/install_dirs.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>

#include "app/run_options.h"
#include "engine/runtime/engine.h"
#include "engine/core/operation_call.h"
#include "engine/core/scene_file.h"
#include "engine/core/time.h"
#include "engine/script/script.h"
#include "online/platform_services.h"
#include "engine/statemachine/state_machines.h"
#include "engine/ui/widgets.h"
#include "setup/game_setup.h"
#include "shared/SettingsAssets.h"
#include "shared/StoredSettings.h"

namespace {

using engine::Engine;
using Json = nlohmann::ordered_json;
using engine::ScriptAction;

// Applies each script action at the start of the first frame whose game time
// is at least its time, in file order.
class ScriptPlayer {
public:
    explicit ScriptPlayer(std::vector<ScriptAction> actions) : actions_(std::move(actions)), done_(actions_.size()) {}

    void apply(Engine& e) {
        for (std::size_t i = 0; i < actions_.size(); ++i) {
            if (done_[i] || !engine::timeReached(e.time(), actions_[i].time)) continue;
            done_[i] = true;
            run(e, actions_[i]);
        }
    }

private:
    void fail(Engine& e, const ScriptAction& a, const std::string& what) {
        e.trace().error("script: line " + std::to_string(a.line) + ": " + what);
    }

    void run(Engine& e, const ScriptAction& a) {
        using Kind = ScriptAction::Kind;
        switch (a.kind) {
            case Kind::Tap:
                e.input().pressPointer();
                break;
            case Kind::Key:
                e.input().pressKey(a.name);
                break;
            case Kind::Quit:
                e.quit();
                break;
            case Kind::Click: {
                engine::Button* button = nullptr;
                e.scene().forEachObject([&](engine::GameObject& o) {
                    if (!button && o.name() == a.name) button = o.getComponent<engine::Button>();
                });
                if (!button) return fail(e, a, "no button on an object named '" + a.name + "'");
                // A player cannot press what is not shown.
                if (!button->gameObject().activeInHierarchy())
                    return fail(e, a, "the button on '" + a.name + "' is switched off");
                button->click();
                break;
            }
            case Kind::Call: {
                engine::Component* c = e.scene().findFirstOfClass(a.name);
                if (!c) return fail(e, a, "no component '" + a.name + "' in the scene");
                auto call = engine::resolveOperation(c->classInfo(), a.member, a.argument);
                if (!call) return fail(e, a, call.error());
                engine::invoke(*c, *call);
                break;
            }
            case Kind::Set: {
                engine::Component* c = e.scene().findFirstOfClass(a.name);
                if (!c) return fail(e, a, "no component '" + a.name + "' in the scene");
                const engine::FieldInfo* f = c->classInfo().findField(a.member);
                if (engine::Status set =
                        engine::setFieldFromText(*c, *f, a.argument.value_or(""), &e.scene(), e.assets());
                    !set)
                    return fail(e, a, "field '" + a.member + "': " + set.error());
                break;
            }
        }
    }

    std::vector<ScriptAction> actions_;
    std::vector<bool> done_;
};

engine::Status validateAction(Engine& e, const ScriptAction& a) {
    const engine::ClassInfo* info = e.registry().find(a.name);
    if (!info) return engine::Error{"unknown class '" + a.name + "'"};
    if (a.kind == ScriptAction::Kind::Call) {
        if (auto call = engine::resolveOperation(*info, a.member, a.argument); !call)
            return engine::Error{call.error()};
    } else if (a.kind == ScriptAction::Kind::Set) {
        const engine::FieldInfo* field = info->findField(a.member);
        if (!field) return engine::Error{"class '" + a.name + "' has no field '" + a.member + "'"};
        if (engine::Status checked =
                engine::checkFieldText(*info, *field, a.argument.value_or(""), *e.sceneFile(), e.assets());
            !checked)
            return engine::Error{"field '" + a.member + "': " + checked.error()};
    }
    return {};
}

Json dumpObject(const engine::GameObject& o, Json& list) {
    Json j;
    j["id"] = o.id();
    j["name"] = o.name();
    j["tag"] = o.tag();
    j["active"] = o.activeSelf();
    const engine::Vec3 p = o.position();
    j["position"] = Json::array({p.x, p.y, p.z});
    if (const auto* t = o.getComponent<engine::Text>()) j["text"] = t->text;
    Json comps = Json::object();
    for (const auto& c : o.components()) {
        const engine::ClassInfo& info = c->classInfo();
        // The first of a class under its plain name, later ones as "Class#2", "Class#3"...
        std::string key = info.name;
        for (int n = 2; comps.contains(key); ++n) key = info.name + "#" + std::to_string(n);
        Json fields = Json::object();
        for (const auto& f : info.fields) fields[f.name] = f.write(*c);
        comps[key] = std::move(fields);
    }
    j["components"] = std::move(comps);
    list.push_back(std::move(j));
    for (const auto& child : o.children()) dumpObject(*child, list);
    return list;
}

bool writeDump(Engine& e, const engine::StateMachines& machines, const std::filesystem::path& file, std::ostream& err) {
    Json d;
    d["frame"] = e.frame();
    d["time"] = e.nextFrameTime();
    dumpGameState(d);
    Json settings = Json::object();
    for (const auto& [key, value] : e.settings().values()) {
        if (e.settings().isSecret(key))
            settings[key] = "(hidden)";
        else if (const auto* i = std::get_if<std::int32_t>(&value))
            settings[key] = *i;
        else
            settings[key] = std::get<std::string>(value);
    }
    d["settings"] = std::move(settings);
    Json objects = Json::array();
    for (const auto& r : e.scene().roots()) dumpObject(*r, objects);
    d["objects"] = std::move(objects);
    d["machines"] = machines.dump();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << d.dump(2) << '\n';
    if (!out) {
        err << "zigzag: --dump-state: cannot write " << engine::Trace::escaped(file.string()) << '\n';
        return false;
    }
    return true;
}

class GameApp final : public GameApplication {
public:
    GameApp(const RunOptions& opts, std::string noWindow, std::ostream& out, std::ostream& err,
            ScreenshotWriter screenshot)
        : opts_(opts), noWindow_(std::move(noWindow)), out_(out), err_(err), screenshot_(std::move(screenshot)) {}

    // 0 normal end, 2 bad files, 1 the state dump could not be written or the
    // built-in player gave up.
    int exitCode() const override { return exitCode_; }

    bool init(engine::PlatformBackend& platform) override {
        engine_.emplace(engine::EngineDesc{
            .assetDir = gameAssetDir(),
            .dataDir = opts_.dataDir.value_or(std::filesystem::path()),
            .gameName = "zigzag",
            .frameTime = opts_.dt,
            .seed = opts_.seed
                        ? *opts_.seed
                        : static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()),
            .trace = opts_.trace,
            .verbose = opts_.verbose,
            .out = &out_,
            .err = &err_,
            .platform = &platform,
        });
        Engine& e = *engine_;
        if (!noWindow_.empty()) e.trace().notice("zigzag: " + noWindow_ + "; playing headless with the built-in player");

        registerGameComponents(e.registry());
        initializeGame(e);
        // Asset folders made for tests may leave device input out.
        if (const auto inputFile = gameAssetDir() / "input.json"; std::filesystem::exists(inputFile))
            if (engine::Status loaded = e.loadInputConfig(inputFile); !loaded) return refuse(loaded.error());
        machines_ = installStateMachines(e);
        if (opts_.epoch) {
            // Real time that follows game time from a given moment, so that
            // runs of the real-time timers are reproducible.
            const std::int64_t epoch = *opts_.epoch;
            machines_->setRealClock([&e, epoch] { return epoch + static_cast<std::int64_t>(e.time()); });
        }

        const std::filesystem::path sceneFile = opts_.scene ? *opts_.scene : gameAssetDir() / "scenes" / "game.json";
        if (engine::Status loaded = e.loadSceneFile(sceneFile); !loaded) return refuse(loaded.error());
        if (engine::Status checked = machines_->check(); !checked) return refuse(checked.error());
        if (opts_.script) {
            auto loaded = engine::loadScript(
                *opts_.script, [&](const ScriptAction& a) { return validateAction(e, a); }, e.platform().storage());
            if (!loaded) return refuse(loaded.error());
            script_.emplace(std::move(*loaded));
            e.setInputHook([this](Engine& eng) { script_->apply(eng); });
        }
        if (opts_.autoplay) installAutoplay(e, AutoplayOptions{opts_.levels});

        engine::PlatformServicesDesc servicesDesc;
        servicesDesc.servicesUrl = opts_.services;
        if (opts_.ads) {
            auto config = engine::ads::readAdConfig(opts_.ads->string());
            if (!config) return refuse("--ads: " + config.error());
            servicesDesc.ads = std::move(*config);
        }
        // The game's own board is named after the application; a bare asset
        // folder (tests) has none, and the screen then shows an empty name.
        if (const auto app = findSettingsAsset(e.assets().root(), "Application"))
            servicesDesc.defaultLeaderboard = (*app)->value("bundleIdentifier", "");
        services_.emplace(e, std::move(servicesDesc));

        e.startScene();
        return true;
    }

    bool frame() override {
        Engine& e = *engine_;
        if (e.quitRequested()) return false;
        if (opts_.frames && e.frame() >= *opts_.frames) return false;
        if (opts_.seconds && engine::timeReached(e.time(), *opts_.seconds) && e.frame() > 0) return false;
        if (opts_.autoplay && autoplayFinished()) return false;
        e.runFrame();
        return !(opts_.seconds && engine::timeReached(e.nextFrameTime(), *opts_.seconds));
    }

    void shutdown() override {
        Engine& e = *engine_;
        if (opts_.autoplay) finishAutoplay(e);
        StoredSettings::Save();
        if (opts_.dumpState && !writeDump(e, *machines_, *opts_.dumpState, err_)) exitCode_ = 1;
        // The built-in player gave up on a scene where it wins nothing.
        if (opts_.autoplay && autoplayGaveUp()) exitCode_ = 1;
        if (screenshot_ && opts_.screenshot) {
            std::string error;
            if (!screenshot_(*opts_.screenshot, error)) {
                err_ << "zigzag: --screenshot: " << engine::Trace::escaped(error) << '\n';
                exitCode_ = 1;
            }
        }
        e.trace().flush();
    }

private:
    bool refuse(const std::string& error) {
        err_ << engine::Trace::escaped(error) << '\n';
        exitCode_ = 2;
        return false;
    }

    const RunOptions& opts_;
    std::string noWindow_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<Engine> engine_;
    std::unique_ptr<engine::StateMachines> machines_;  // after engine_: it goes first
    // After the engine, so gone before it: the service workers end first.
    std::optional<engine::PlatformServices> services_;
    std::optional<ScriptPlayer> script_;
    ScreenshotWriter screenshot_;
    int exitCode_ = 0;
};

}  // namespace

std::filesystem::path gameAssetDir() { return install::assetDir(); }

std::unique_ptr<GameApplication> makeGameApplication(const RunOptions& opts, std::ostream& out, std::ostream& err,
                                                     std::string noWindow, ScreenshotWriter screenshot) {
    return std::make_unique<GameApp>(opts, std::move(noWindow), out, err, std::move(screenshot));
}
