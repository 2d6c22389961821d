/*
 * Turns the replay verifier's answer into the verdict the score service reads: an outcome when the
 * run is reached, otherwise a reason that starts with one of the service's own prefixes. The same
 * adapter serves both ways of checking, either held directly in this process or built once inside
 * each checker process. A third way plays nothing and trusts the recorded outcome once the build
 * matches.
 */
#include "replay/service_replay_check.h"

#include <span>
#include <thread>

#include "replay/build_identity.h"
#include "replay/check_workers.h"
#include "replay/local_replay_check.h"
#include "replay/replay_verifier.h"

namespace replay {

namespace {

class VerifierCheck final : public service::ReplayCheck {
public:
    explicit VerifierCheck(std::unique_ptr<Verifier> verifier) : verifier_(std::move(verifier)) {}

    service::ReplayVerdict check(std::string_view bytes) const override {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        // No level is asked for, so a replay of any level is played and its level goes back in the
        // outcome. The verifier changes as it plays; this const method can call it because
        // constness stops at the pointer.
        const Check c = verifier_->check(std::span<const std::uint8_t>(data, bytes.size()));
        service::ReplayVerdict verdict;
        switch (c.verdict) {
            case Verdict::Reached:
                verdict.ok = true;
                // A reached verdict comes with both optionals filled; the seed is taken from the
                // replay because the played outcome has none.
                verdict.outcome = {c.played->won, c.played->level, c.replay->seed, c.played->paths, c.played->steps};
                return verdict;
            case Verdict::OtherBuild:
                verdict.reason = std::string(service::reason::kOtherBuild) + ": " + c.reason;
                return verdict;
            case Verdict::NotReached:
                // Its taps, played, end otherwise than it says: a loss where
                // it claims the door is not a won run, anything else a forgery.
                if (c.played && !c.played->won && c.replay && c.replay->won) {
                    verdict.reason = std::string(service::reason::kNotWon) + ": " + c.reason;
                    return verdict;
                }
                // A run recorded and played as won, but in 412 steps instead of 410, leaves here
                // and is reported as damaged.
                break;
            case Verdict::Damaged:
            case Verdict::OtherLevel:
                break;
        }
        verdict.reason = std::string(service::reason::kDamaged) + ": " + c.reason;
        return verdict;
    }

private:
    std::unique_ptr<Verifier> verifier_;
};

}  // namespace

engine::Result<std::shared_ptr<const service::ReplayCheck>> openServiceCheck(const std::filesystem::path& assetDir,
                                                                            int processes) {
    // Opened even when processes will do the checking, so unreadable assets are reported before
    // any are started.
    auto verifier = Verifier::open(assetDir);
    if (!verifier) return engine::Error{verifier.error()};
    if (processes <= 0)
        return std::shared_ptr<const service::ReplayCheck>(std::make_shared<VerifierCheck>(std::move(*verifier)));
    // Each checker opens its own verifier, of the same identity as this one,
    // with its engine made before it says it is ready.
    return openCheckWorkers(
        [assetDir]() -> engine::Result<std::shared_ptr<const service::ReplayCheck>> {
            auto own = Verifier::open(assetDir);
            if (!own) return engine::Error{own.error()};
            if (engine::Status warm = (*own)->warmUp(); !warm) return engine::Error{warm.error()};
            return std::shared_ptr<const service::ReplayCheck>(std::make_shared<VerifierCheck>(std::move(*own)));
        },
        processes);
}

int defaultCheckProcesses() {
    const unsigned cores = std::thread::hardware_concurrency();
    // The core count may be unknown and given as 0, which openServiceCheck would take as checking
    // in this process.
    return cores == 0 ? 1 : static_cast<int>(cores);
}

engine::Result<std::shared_ptr<const service::ReplayCheck>> openRecordedCheck(const std::filesystem::path& assetDir) {
    auto build = buildIdentity(assetDir, assetDir / "scenes" / "game.json");
    if (!build) return engine::Error{build.error()};
    return localServiceCheck(*build);
}

}  // namespace replay
