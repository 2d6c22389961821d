#pragma once
// A stand-in for the engine's replay check in the tests of the service's own
// rules (boards, ranks, stores): a replay is the text
//   "run won|lost level L seed S paths P steps N build B #NONCE"
// and replays to what it says when its build is "test". The nonce makes two
// runs with the same outcome two replays. Text that does not read is damaged.
#include <atomic>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <service/replay_check.hpp>
#include <string>

namespace testing_support {

class TextReplayCheck final : public service::ReplayCheck {
public:
    service::ReplayVerdict check(std::string_view bytes) const override {
        const std::string text(bytes.substr(0, 256));
        char end[8] = {}, build[32] = {};
        long long level = 0, steps = 0;
        unsigned long long seed = 0, nonce = 0;
        int paths = 0, used = 0;
        if (bytes.size() > 256 ||
            std::sscanf(text.c_str(), "run %7s level %lld seed %llu paths %d steps %lld build %31s #%llu%n", end, &level,
                        &seed, &paths, &steps, build, &nonce, &used) != 7 ||
            static_cast<std::size_t>(used) != bytes.size() || (std::string(end) != "won" && std::string(end) != "lost"))
            return {false, "damaged: not a test replay", {}};
        if (std::string(build) != "test") return {false, "other build: " + std::string(build), {}};
        return {true, "", {std::string(end) == "won", static_cast<int>(level), seed, paths, steps}};
    }
};

inline std::shared_ptr<const service::ReplayCheck> textReplayCheck() { return std::make_shared<TextReplayCheck>(); }

inline std::string textReplay(const service::ReplayOutcome& run, const std::string& build = "test") {
    static std::atomic<unsigned long long> nonce{0};
    return "run " + std::string(run.won ? "won" : "lost") + " level " + std::to_string(run.level) + " seed " +
           std::to_string(run.seed) + " paths " + std::to_string(run.paths) + " steps " + std::to_string(run.steps) +
           " build " + build + " #" + std::to_string(++nonce);
}

// A fresh won run whose level unlocks `score` on a level board.
inline std::string wonReplay(std::int64_t score) {
    const int level = score > 1 ? static_cast<int>(score - 1) : 1;
    return textReplay({true, level, 7, level, 50L * level});
}

// A score post's answer without the id of its replay.
inline nlohmann::json standing(nlohmann::json body) {
    body.erase("replay");
    return body;
}

}  // namespace testing_support
