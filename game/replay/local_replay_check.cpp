/*
 * Judges a replay by its bytes alone: they are decoded, the build found in them is compared with
 * the one given at construction, and the recorded outcome is copied into the verdict.
 */
#include "replay/local_replay_check.h"

#include <span>

#include "replay/replay_format.h"

namespace replay {

namespace {

class RecordedOutcomeCheck final : public service::ReplayCheck {
public:
    explicit RecordedOutcomeCheck(std::uint64_t build) : build_(build) {}

    service::ReplayVerdict check(std::string_view bytes) const override {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        auto r = decodeReplay(std::span<const std::uint8_t>(data, bytes.size()));
        service::ReplayVerdict verdict;
        // The build can be compared only once decoding has succeeded. Both refusals begin with a
        // service constant, followed by the detail, and leave the outcome unset.
        if (!r) {
            verdict.reason = std::string(service::reason::kDamaged) + ": " + r.error();
        } else if (r->build != build_) {
            verdict.reason = std::string(service::reason::kOtherBuild) + ": recorded on build " + hex64(r->build) +
                             ", this is build " + hex64(build_);
        } else {
            verdict.ok = true;
            verdict.outcome = {r->won, r->level, r->seed, r->paths, r->steps};
        }
        return verdict;
    }

private:
    // Set once at construction; check keeps nothing between calls.
    std::uint64_t build_;
};

}  // namespace

std::shared_ptr<const service::ReplayCheck> localServiceCheck(std::uint64_t build) {
    return std::make_shared<RecordedOutcomeCheck>(build);
}

}  // namespace replay
