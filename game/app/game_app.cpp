#include "app/game_app.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "app/run_options.h"
#include "app/script_player.h"
#include "app/state_dump.h"
#include "common/install_dirs.h"
#include "engine/audio/audio_system.h"
#include "engine/core/time.h"
#include "engine/core/trace.h"
#include "engine/render/png_file.h"
#include "engine/runtime/engine.h"
#include "engine/script/script.h"
#include "engine/statemachine/state_machines.h"
#include "online/platform_services.h"
#include "replay/build_identity.h"
#include "replay/local_replay_check.h"
#include "replay/replay_format.h"
#include "run/DailyRun.h"
#include "run/RunRecord.h"
#include "services/OnlineServices.h"
#include "setup/game_setup.h"
#include "shared/SettingsAssets.h"
#include "shared/StoredSettings.h"

namespace {

using engine::Engine;
using engine::ScriptAction;

// The frame as it stands, as a PNG.
engine::Status writeScreenshot(Engine& e, const std::filesystem::path& file) {
    const engine::Result<engine::PixelImage> frame = e.captureFrame();
    if (!frame) return engine::Error{frame.error()};
    return engine::writePng(file, frame->width, frame->height, frame->rgba);
}

class GameApp final : public GameApplication {
public:
    GameApp(const RunOptions& opts, std::string noWindow, std::ostream& out, std::ostream& err)
        : opts_(opts), noWindow_(std::move(noWindow)), out_(out), err_(err) {}

    // 0 normal end, 2 bad files, 1 the state dump could not be written or the
    // built-in player gave up.
    int exitCode() const override { return exitCode_; }
    Engine* runningEngine() override { return engine_ ? &*engine_ : nullptr; }

    bool init(engine::PlatformBackend& platform) override {
        engine_.emplace(engine::EngineDesc{
            .assetDir = gameAssetDir(),
            .dataDir = opts_.dataDir.value_or(std::filesystem::path()),
            .gameName = kGameName,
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
        auto build = replay::buildIdentity(gameAssetDir(), sceneFile);
        if (!build) return refuse(build.error());
        build_ = *build;
        installRunRecord(build_);
        if (opts_.epoch) {
            // The daily run's day follows the same clock as the hearts.
            const std::int64_t epoch = *opts_.epoch;
            DailyRun::SetClock([&e, epoch] { return epoch + static_cast<std::int64_t>(e.time()); });
        }
        if (opts_.replay) {
            auto loaded = readReplay(e, *opts_.replay);
            if (!loaded) return refuse(loaded.error());
            replay_ = *loaded;
            installReplayWatch(e, *replay_);
        }
        if (opts_.script) {
            auto loaded = engine::loadScript(
                *opts_.script, [&](const ScriptAction& a) { return validateScriptAction(e, a); }, e.platform().storage());
            if (!loaded) return refuse(loaded.error());
            script_.emplace(std::move(*loaded));
            e.setInputHook([this](Engine& eng) { script_->apply(eng); });
        }
        if (opts_.autoplay) installAutoplay(e, AutoplayOptions{opts_.levels});

        online::PlatformServicesDesc servicesDesc;
        servicesDesc.servicesUrl = opts_.services;
        servicesDesc.replayCheck = replay::localServiceCheck(build_);
        if (opts_.epoch) {
            // The service's worker reads the game's clock as the last frame left it.
            const std::int64_t epoch = *opts_.epoch;
            servicesDesc.dailyClock = [epoch, seen = gameSeconds_] { return epoch + seen->load(); };
        }
        if (opts_.ads) {
            auto config = online::ads::readAdConfig(opts_.ads->string());
            if (!config) return refuse("--ads: " + config.error());
            servicesDesc.ads = std::move(*config);
        }
        // The game's own board is named after the application; a bare asset
        // folder (tests) has none, and the screen then shows an empty name.
        if (const auto app = findSettingsAsset(e.assets().root(), "Application")) {
            servicesDesc.defaultLeaderboard = (*app)->value("bundleIdentifier", "");
            // Where the game's own pages are when it talks to no server: the
            // public address of the deployed service, set by whoever deploys it.
            if (const auto at = (*app)->find("webAddress"); at != (*app)->end() && at->is_string())
                servicesDesc.webAddress = at->get<std::string>();
        }
        // Scores go to the board stored by the leaderboard's start-up; its
        // screen shows that one.
        servicesDesc.shownBoardSetting = "__LEADERBOARDID";
        services_.emplace(e, std::move(servicesDesc));
        OnlineServices::Bind(*services_);
        installReplayWatching(e, services_->games());
        if (opts_.watch) services_->games().watchReplay(*opts_.watch);

        e.startScene();
        return true;
    }

    bool frame() override {
        Engine& e = *engine_;
        if (e.quitRequested()) return false;
        if (opts_.frames && e.frame() >= *opts_.frames) return false;
        if (opts_.seconds && engine::timeReached(e.time(), *opts_.seconds) && e.frame() > 0) return false;
        if (opts_.autoplay && autoplayFinished()) return false;
        // Headless, a replay's run is all there is to play, unless --seconds
        // or --frames says how long to go on (a picture of its end); in a
        // window the game goes on to the menu.
        if (replay_ && e.platform().headless() && !opts_.seconds && !opts_.frames && !RunRecord::PlayingBack())
            return false;
        gameSeconds_->store(static_cast<std::int64_t>(e.time()));
        e.runFrame();
        return !(opts_.seconds && engine::timeReached(e.nextFrameTime(), *opts_.seconds));
    }

    // Out of sight: the sound holds where it is, and the settings are on
    // disk in case the system drops the process meanwhile.
    void suspend() override {
        Engine& e = *engine_;
        e.audio().setPaused(true);
        e.settings().save();
        e.trace().log(e.gameName() + ": paused");
        e.trace().flush();
    }

    void resume() override {
        Engine& e = *engine_;
        e.audio().setPaused(false);
        e.trace().log(e.gameName() + ": resumed");
    }

    void shutdown() override {
        Engine& e = *engine_;
        if (opts_.autoplay) finishAutoplay(e);
        StoredSettings::Save();
        if (replay_) finishReplay(e);
        if (opts_.record) writeRecord(e, *opts_.record);
        if (opts_.dumpState)
            if (engine::Status written = writeStateDump(e, *machines_, *opts_.dumpState); !written) {
                err_ << "zigzag: --dump-state: " << written.error() << '\n';
                exitCode_ = 1;
            }
        // The built-in player gave up on a scene where it wins nothing.
        if (opts_.autoplay && autoplayGaveUp()) exitCode_ = 1;
        // Only a platform that draws takes pictures (the browser page asks for none).
        if (opts_.screenshot && e.platform().surface())
            if (engine::Status written = writeScreenshot(e, *opts_.screenshot); !written) {
                err_ << "zigzag: --screenshot: " << engine::Trace::escaped(written.error()) << '\n';
                exitCode_ = 1;
            }
        e.trace().flush();
    }

private:
    engine::Result<replay::Replay> readReplay(Engine& e, const std::filesystem::path& file) {
        static constexpr engine::FileKind kReplayFile{"replay", replay::kMaxReplayBytes};
        const std::string where = "--replay: " + file.string() + ": ";
        std::string text;
        if (auto read = e.platform().storage().read(file, kReplayFile, text); !read.ok())
            return engine::Error{where + read.error};
        const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
        auto r = replay::decodeReplay(std::span<const std::uint8_t>(data, text.size()));
        if (!r) return engine::Error{where + r.error()};
        if (r->build != build_)
            return engine::Error{where + "recorded on build " + replay::hex64(r->build) + ", this is build " +
                                 replay::hex64(build_)};
        return r;
    }

    // The replay's run as played against the one recorded: one line, and
    // exit 1 when they differ (or the run never ended).
    void finishReplay(Engine& e) {
        const replay::Replay& want = *replay_;
        const std::optional<replay::Replay>& got = RunRecord::Last();
        const bool ended = got && !RunRecord::Running() && !RunRecord::PlayingBack();
        const std::string recorded = replay::describeOutcome(want.won, want.level, want.paths, want.steps);
        if (!ended) {
            e.trace().error("replay: the run did not end; recorded: " + recorded);
            exitCode_ = 1;
            return;
        }
        const std::string played = replay::describeOutcome(got->won, got->level, got->paths, got->steps);
        const bool same = got->won == want.won && got->level == want.level && got->paths == want.paths &&
                          got->steps == want.steps && got->taps == want.taps;
        if (same) {
            e.trace().log("replay: " + played + ", as recorded");
        } else {
            e.trace().error("replay: " + played + "; recorded: " + recorded);
            exitCode_ = 1;
        }
    }

    void writeRecord(Engine& e, const std::filesystem::path& file) {
        const std::optional<replay::Replay>& last = RunRecord::Last();
        if (!last) {
            err_ << "zigzag: --record: no run ended, so there is no replay to write\n";
            exitCode_ = 1;
            return;
        }
        const std::vector<std::uint8_t> bytes = replay::encodeReplay(*last);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (auto written = e.platform().storage().replace(file, text); !written.ok()) {
            err_ << "zigzag: --record: " << engine::Trace::escaped(written.error) << '\n';
            exitCode_ = 1;
        }
    }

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
    std::optional<online::PlatformServices> services_;
    std::optional<ScriptPlayer> script_;
    std::uint64_t build_ = 0;                // the build identity stamped on replays
    std::optional<replay::Replay> replay_;  // --replay: the run being played back
    // Whole seconds of game time at the last frame's start, for the clocks read off the main thread.
    std::shared_ptr<std::atomic<std::int64_t>> gameSeconds_ = std::make_shared<std::atomic<std::int64_t>>(0);
    int exitCode_ = 0;
};

}  // namespace

std::filesystem::path gameAssetDir() { return install::assetDir(); }

std::unique_ptr<GameApplication> makeGameApplication(const RunOptions& opts, std::ostream& out, std::ostream& err,
                                                     std::string noWindow) {
    return std::make_unique<GameApp>(opts, std::move(noWindow), out, err);
}
