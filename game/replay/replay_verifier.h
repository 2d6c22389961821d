// The replay verifier: takes a replay's bytes and plays its run on the game's
// own components (the path generator, the tiles, the figure, the game
// manager, the scene's state machines), headless, with no drawing, no sound
// device and no network, as fast as the processor allows, and says whether
// the run ends as recorded - or why the replay is refused.
//
//   auto verifier = replay::Verifier::open(assetDir);
//   replay::Check c = (*verifier)->check(bytes, /*level*/ 3);
//   if (c.ok() && c.played->won) rank(c.played->level, c.played->steps);
//
// A verifier makes its engine at its first check (or when warmed up), with
// the scene file read and its assets loaded, and builds the scene anew for
// each later check, as the game does between its runs. Any thread may call check; the game's run
// code keeps process-wide state, so the checks of a process run one at a time
// (a lock inside): check_workers.h plays them in several processes at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/core/result.h"
#include "replay/replay_format.h"

namespace replay {

enum class Verdict {
    Reached,     // the run, played, ends exactly as recorded
    Damaged,     // not a replay, or bytes that do not read as one
    OtherBuild,  // recorded on another build identity
    OtherLevel,  // a level other than the one asked for
    NotReached,  // played, the run ends otherwise than recorded
};
// "reached", "damaged", "other build", "other level", "not reached".
const char* verdictName(Verdict v);

// What a run did: won or lost, at which level, how many of its paths were
// passed and how many physics steps the figure moved.
struct Outcome {
    bool won = false;
    std::int32_t level = 0;
    std::int32_t paths = 0;
    std::int64_t steps = 0;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct Check {
    Verdict verdict = Verdict::Damaged;
    std::string reason;             // one line; empty when reached
    std::optional<Replay> replay;   // the replay as read, once it could be read
    std::optional<Outcome> played;  // what its run did when played (Reached, NotReached)
    bool ok() const { return verdict == Verdict::Reached; }
};

// The recorded outcome of a replay.
Outcome recordedOutcome(const Replay& r);

class Verifier {
public:
    // Reads nothing yet but the identity of `sceneFile` (the game's own scene,
    // ASSETS/scenes/game.json, when empty) with the templates of `assetDir`.
    static engine::Result<std::unique_ptr<Verifier>> open(const std::filesystem::path& assetDir,
                                                          std::filesystem::path sceneFile = {});
    ~Verifier();

    // The build identity this verifier accepts.
    std::uint64_t build() const { return build_; }

    // Reads and plays `bytes`. With `level`, a replay of another level is
    // refused before it is played.
    Check check(std::span<const std::uint8_t> bytes, std::optional<std::int32_t> level = std::nullopt);

    // Plays a replay already read (its build is not looked at).
    Check play(const Replay& r);

    // Makes the engine now, with the scene read and started, as the first
    // check would: a checker that warms up before it takes replays answers
    // its first as fast as the others. Error: the game's scene does not load.
    engine::Status warmUp();

private:
    Verifier(std::filesystem::path assetDir, std::filesystem::path sceneFile, std::uint64_t build);
    engine::Status openSession(std::uint64_t seed);  // under the run lock
    std::filesystem::path assetDir_, sceneFile_;
    std::uint64_t build_ = 0;
    struct Session;
    std::unique_ptr<Session> session_;  // under the run lock
};

}  // namespace replay
