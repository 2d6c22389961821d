#pragma once
// Replays made, not played, for the tests of zigzag-server's transport (run
// with --replay-check recorded): well formed, of this build, each one new,
// recording a won level that reaches `score` on a level board. The runs
// themselves are played again only where the check is tested
// (replay_posts_test.cpp).
#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <service/routes.hpp>
#include <string>

#include "replay/build_identity.h"
#include "replay/replay_format.h"

namespace testing_support {

inline std::uint64_t thisBuild() {
    static const std::uint64_t build = [] {
        const std::filesystem::path assets = ZIGZAG_ASSET_DIR;
        auto id = replay::buildIdentity(assets, assets / "scenes" / "game.json");
        return id ? *id : 0;
    }();
    return build;
}

inline std::string madeReplay(std::int64_t score) {
    static std::atomic<std::uint64_t> seed{1000};
    replay::Replay r;
    r.build = thisBuild();
    r.seed = ++seed;
    r.level = score > 1 ? static_cast<std::int32_t>(std::min<std::int64_t>(score - 1, replay::kMaxLevel)) : 1;
    r.won = true;
    r.paths = r.level;
    r.steps = 100 * static_cast<std::int64_t>(r.level);
    const auto bytes = replay::encodeReplay(r);
    return std::string(bytes.begin(), bytes.end());
}

// A score post's body with a made replay that reaches the score.
inline std::string scoreBody(std::int64_t score) {
    return nlohmann::json{{"score", score}, {"replay", service::base64Encode(madeReplay(score))}}.dump();
}

}  // namespace testing_support
