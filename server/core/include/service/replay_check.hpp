#pragma once
// What the service asks of a replay before a score it carries is ranked: read
// it, replay it headless with the game's own engine code, and say how the run
// ended. The service then compares that outcome with the board and the score
// posted (service.cpp); the check itself knows nothing of boards.
//
// check() is called from many threads at once and must never throw on any
// bytes (a forged replay is an answer, not a failure).

#include <cstdint>
#include <string>
#include <string_view>

namespace service {

// How a replayed run ended, as the engine played it again.
struct ReplayOutcome {
    bool won = false;        // the figure touched the door
    int level = 0;           // the level played (paths after the first)
    std::uint64_t seed = 0;  // the seed the run's tiles came from
    int paths = 0;           // paths passed (marked turns crossed)
    std::int64_t steps = 0;  // physics steps played
};

struct ReplayVerdict {
    bool ok = false;  // the replay reads, is of this build, and replays to what it records
    // When not ok, one of the reasons below, then ": " and a detail if any.
    std::string reason{};
    ReplayOutcome outcome{};
};

// The reasons a replay is refused for (answered as "reason" with 422).
namespace reason {
inline constexpr std::string_view kNoReplay = "no replay";
inline constexpr std::string_view kDamaged = "damaged";       // unreadable, or replays to another end than it records
inline constexpr std::string_view kOtherBuild = "other build";  // recorded on other engine code or scene data
inline constexpr std::string_view kOtherLevel = "other level";  // not the level (or daily seed) the post claims
inline constexpr std::string_view kNotWon = "not won";          // a board that ranks won runs only
inline constexpr std::string_view kTooLow = "score not reached";  // the run reaches less than the posted score
}  // namespace reason

class ReplayCheck {
public:
    virtual ~ReplayCheck() = default;
    virtual ReplayVerdict check(std::string_view bytes) const = 0;
};

}  // namespace service
