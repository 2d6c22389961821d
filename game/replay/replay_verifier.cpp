#include "replay/replay_verifier.h"

#include <mutex>
#include <ostream>
#include <streambuf>

#include "engine/audio/audio_system.h"
#include "engine/core/file_storage.h"
#include "engine/platform/platform.h"
#include "engine/runtime/engine.h"
#include "engine/statemachine/state_machines.h"
#include "replay/build_identity.h"
#include "run/GameManager.h"
#include "run/GlobalValue.h"
#include "run/RunRecord.h"
#include "setup/game_setup.h"
#include "shared/GameWorld.h"
#include "services/leaderboard/LeaderboardManager.h"

namespace replay {

namespace {

// The game's run code keeps process-wide state (GlobalValue, the static
// instances, the facades' world): one run at a time in a process.
std::mutex g_runLock;

// The game's own files are read as ever; stored settings live in memory
// only: a check reads no player's file and writes nothing.
class NoFiles final : public engine::FileStorage {
public:
    Status read(const std::filesystem::path& file, const engine::FileKind& kind, std::string& text) override {
        if (std::string_view(kind.name) == engine::kSettingsFile.name)
            return {Code::Missing, "no stored settings while checking a replay"};
        return engine::FileStorage::system().read(file, kind, text);
    }
    Status replace(const std::filesystem::path&, std::string_view) override { return {}; }
    Status renameAside(const std::filesystem::path&, const std::filesystem::path&) override {
        return {Code::Missing, "no files while checking a replay"};
    }
    void removeUnfinished(const std::filesystem::path&) override {}
    std::filesystem::path dataFolder(std::string_view) const override { return {}; }
};

// Headless, with no files. Nothing in a check asks for the network (no
// online services are made) or a sound device (the headless output is silent).
class CheckBackend final : public engine::HeadlessBackend {
public:
    engine::FileStorage& storage() override { return files_; }

private:
    NoFiles files_;
};

// Swallows the game's log lines.
class NullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// One physics step per frame, as a phone at 50 frames per second plays.
constexpr double kFrameTime = 0.02;
// Frames the menu is given before play is pressed, and frames past the
// recorded end before the run counts as going on for good.
constexpr std::int64_t kMenuFrames = 2;
constexpr std::int64_t kHoldFrames = 200;  // the figure's hold at start-up is 1 s
constexpr std::int64_t kOverrunSteps = 50;

Check refuse(Verdict v, std::string reason, std::optional<Replay> r = std::nullopt) {
    Check c;
    c.verdict = v;
    c.reason = std::move(reason);
    c.replay = std::move(r);
    return c;
}

}  // namespace

const char* verdictName(Verdict v) {
    switch (v) {
        case Verdict::Reached:
            return "reached";
        case Verdict::Damaged:
            return "damaged";
        case Verdict::OtherBuild:
            return "other build";
        case Verdict::OtherLevel:
            return "other level";
        case Verdict::NotReached:
            return "not reached";
    }
    return "damaged";
}

Outcome recordedOutcome(const Replay& r) { return Outcome{r.won, r.level, r.paths, r.steps}; }

Verifier::Verifier(std::filesystem::path assetDir, std::filesystem::path sceneFile, std::uint64_t build)
    : assetDir_(std::move(assetDir)), sceneFile_(std::move(sceneFile)), build_(build) {}

Verifier::~Verifier() = default;

engine::Result<std::unique_ptr<Verifier>> Verifier::open(const std::filesystem::path& assetDir,
                                                         std::filesystem::path sceneFile) {
    if (sceneFile.empty()) sceneFile = assetDir / "scenes" / "game.json";
    auto build = buildIdentity(assetDir, sceneFile);
    if (!build) return engine::Error{build.error()};
    return std::unique_ptr<Verifier>(new Verifier(assetDir, std::move(sceneFile), *build));
}

Check Verifier::check(std::span<const std::uint8_t> bytes, std::optional<std::int32_t> level) {
    auto read = decodeReplay(bytes);
    if (!read) return refuse(Verdict::Damaged, read.error());
    if (read->build != build_)
        return refuse(Verdict::OtherBuild,
                      "recorded on build " + hex64(read->build) + ", this is build " + hex64(build_), *read);
    if (level && read->level != *level)
        return refuse(Verdict::OtherLevel,
                      "a run of level " + std::to_string(read->level) + ", not of level " + std::to_string(*level),
                      *read);
    return play(*read);
}

// The engine a verifier plays its checks on: made at the first check (or the
// warm-up before it), with the scene file read and checked and its assets
// loaded as they are first used; each later check builds the scene anew from
// the file it holds, as the game does between its runs.
struct Verifier::Session {
    NullBuffer nullBuffer;
    std::ostream quiet{&nullBuffer};
    CheckBackend backend;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::StateMachines> machines;
};

engine::Status Verifier::openSession(std::uint64_t seed) {
    auto s = std::make_unique<Session>();
    s->engine = std::make_unique<engine::Engine>(engine::EngineDesc{
        .assetDir = assetDir_,
        .dataDir = "/nonexistent-replay-check",
        .frameTime = kFrameTime,
        .seed = seed,
        .out = &s->quiet,
        .err = &s->quiet,
        .platform = &s->backend,
    });
    engine::Engine& e = *s->engine;
    e.audio().mixer().setStreamDecoding(false);  // no one hears a check: the music keeps time undecoded
    registerGameComponents(e.registry());
    initializeGame(e);
    s->machines = installStateMachines(e);
    if (engine::Status loaded = e.loadSceneFile(sceneFile_); !loaded)
        return engine::Error{"the game's scene does not load: " + loaded.error()};
    if (engine::Status checked = s->machines->check(); !checked)
        return engine::Error{"the game's scene does not load: " + checked.error()};
    e.startScene();
    session_ = std::move(s);
    return {};
}

engine::Status Verifier::warmUp() {
    const std::lock_guard<std::mutex> lock(g_runLock);
    if (session_) return {};
    GlobalValue::ResetForTests();
    RunRecord::Reset();
    RunRecord::SetBuild(build_);
    engine::Status opened = openSession(0);
    RunRecord::Reset();
    GlobalValue::ResetForTests();
    return opened;
}

Check Verifier::play(const Replay& r) {
    const std::lock_guard<std::mutex> lock(g_runLock);

    // A fresh process as the game's run code sees it, playing this level.
    GlobalValue::ResetForTests();
    GlobalValue::isRestart = true;  // the menu keeps the level it is handed
    GlobalValue::levelPlaying = r.level;
    RunRecord::Reset();
    RunRecord::SetBuild(build_);
    RunRecord::BeginPlayback(r);

    Check result;
    result.replay = r;
    {
        if (!session_) {
            if (engine::Status opened = openSession(r.seed); !opened) {
                RunRecord::Reset();
                return refuse(Verdict::NotReached, opened.error(), r);
            }
        } else {
            // Back to what a fresh engine holds where a run could see it:
            // the shared generator at the replay's seed, no stored settings
            // (there is no settings file to read), the facades on this engine.
            engine::Engine& e = *session_->engine;
            e.random().reseed(r.seed);
            (void)e.settings().load();
            GameWorld::Bind(e);
            Quernfold::social::LeaderboardManager::LEADERBOARD_INIT_IS_INITIALIZED = false;
            e.restartScene();
        }
        engine::Engine& e = *session_->engine;
        for (std::int64_t i = 0; i < kMenuFrames; ++i) e.runFrame();
        if (GameManager* gm = GameManager::instance.get()) gm->Play();

        // Until the run ends, or has gone on well past its recorded end.
        const std::int64_t limit = r.steps + kOverrunSteps;
        std::int64_t frames = 0;
        while (RunRecord::Running() && RunRecord::Steps() <= limit && !e.quitRequested()) {
            e.runFrame();
            // The figure holds still for its first second; a run that never
            // moves (no figure in the scene) ends here.
            if (RunRecord::Steps() == 0 && ++frames > kHoldFrames) break;
        }
        // A run that asked the engine to quit leaves it for the next check
        // to make anew.
        if (e.quitRequested()) session_.reset();
    }
    const std::optional<Replay> last = RunRecord::Last();  // a copy: the record is reset below
    const bool ended = last.has_value() && !RunRecord::Running();
    const Outcome expected = recordedOutcome(r);
    if (ended) {
        result.played = Outcome{last->won, last->level, last->paths, last->steps};
    } else {
        result.played = Outcome{false, r.level, GlobalValue::levelPlaying - GlobalValue::levelPlayingPathLeft,
                                RunRecord::Steps()};
    }
    RunRecord::Reset();
    GlobalValue::ResetForTests();

    if (!ended) {
        result.verdict = Verdict::NotReached;
        result.reason = "the run did not end by step " + std::to_string(r.steps + kOverrunSteps) + "; recorded: " +
                        describeOutcome(expected.won, expected.level, expected.paths, expected.steps);
        return result;
    }
    if (*result.played != expected || last->taps != r.taps) {
        result.verdict = Verdict::NotReached;
        result.reason = "played: " +
                        describeOutcome(result.played->won, result.played->level, result.played->paths,
                                        result.played->steps) +
                        (last->taps != r.taps ? " before its taps were all played" : "") +
                        "; recorded: " + describeOutcome(expected.won, expected.level, expected.paths, expected.steps);
        return result;
    }
    result.verdict = Verdict::Reached;
    return result;
}

}  // namespace replay
