// A run as a replay: what decides a run of the game, and nothing else. The
// bytes are documented in docs/replay-format.md (version 1): a header with the
// build identity, the seed of the run's tiles and the level, the recorded
// outcome, then each tap as the physics step at which it took effect, and a
// checksum over all of it. Frame times and drawing never enter, so a run
// played at 30, 60 or 144 frames per second gives the same bytes for the same
// taps.
//
// Pure code: no engine, no files, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace replay {

inline constexpr std::uint8_t kFormatVersion = 1;
// The most bytes a replay may hold and the longest run it may describe: far
// beyond any real run (a level of 1000 paths is about 90 minutes of play and
// 12 kB), so that a forged replay is refused before it costs anything.
inline constexpr std::size_t kMaxReplayBytes = 256 * 1024;
inline constexpr std::int64_t kMaxSteps = 50 * 60 * 60 * 4;  // four hours of 0.02 s steps
inline constexpr std::int32_t kMaxLevel = 100000;
// A run of level n has n + 1 paths; more than five minutes of play for each
// is no run anyone plays to the end, and it would make checking the replay
// cost as much.
inline constexpr std::int64_t kMaxStepsPerPath = 50 * 60 * 5;

struct Replay {
    std::uint64_t build = 0;  // the build identity the run was played on (build_identity.h)
    std::uint64_t seed = 0;   // the seed the run's tiles came from
    std::int32_t level = 1;   // the level played, >= 1
    // The recorded outcome: won (the door) or lost (the fall), the paths of
    // the level passed (marked turns) and the physics steps the figure moved
    // until the end.
    bool won = false;
    std::int32_t paths = 0;
    std::int64_t steps = 0;
    // Each tap as the count of steps the figure had moved when it turned, in
    // order (equal counts are taps between the same two steps).
    std::vector<std::int64_t> taps;

    friend bool operator==(const Replay&, const Replay&) = default;
};

// The bytes of `r`; `r` must be well formed (taps in order, within steps).
std::vector<std::uint8_t> encodeReplay(const Replay& r);

// Reads replay bytes. Errors are one line saying what is wrong:
// "not a replay", "replay version 7 is not read by this build",
// "damaged replay: checksum does not match", "damaged replay: truncated",
// "damaged replay: 3 bytes after its end", "replay larger than 262144 bytes" ...
engine::Result<Replay> decodeReplay(std::span<const std::uint8_t> bytes);

// Text forms for stored settings, JSON and URLs: standard base64 with padding.
std::string toBase64(std::span<const std::uint8_t> bytes);
engine::Result<std::vector<std::uint8_t>> fromBase64(std::string_view text);

// 16 lower-case hex digits, as the build identity is shown.
std::string hex64(std::uint64_t value);

// One line for people: "won level 3: 4 paths, 1520 steps (30.40 s)".
std::string describeOutcome(bool won, std::int32_t level, std::int32_t paths, std::int64_t steps);

}  // namespace replay
