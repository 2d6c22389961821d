// The verifier against forged replays: each forgery gets its own verdict and
// nothing crashes or runs away. The genuine replays come from the built-in
// player's runs on the game's own scene.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "replay/replay_format.h"
#include "replay/replay_verifier.h"
#include "run/GlobalValue.h"
#include "support/runner_support.h"

namespace {

using replay::Replay;
using replay::Verdict;
using test_support::TempDir;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The replay of one run of the built-in player (won, or lost when `loseAt`
// escapes nothing: the player wins level after level).
std::vector<std::uint8_t> recordAutoplay(int levels, int seed) {
    TempDir dir;
    GlobalValue::ResetForTests();  // a fresh process, as the command line runs in
    const auto r = test_support::runZigzag({"--headless", "--autoplay", "--levels", std::to_string(levels), "--seed",
                                            std::to_string(seed), "--data-dir", (dir / "data").string(), "--record",
                                            (dir / "run.replay").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return bytesOf(test_support::readFile(dir / "run.replay"));
}

// A lost run: a script that presses play and never taps, so the figure
// bounces until ... no: the first wall lays a path and the second bounce
// sends it back; taps at chosen times take it off the path.
std::vector<std::uint8_t> recordLoss(int seed) {
    TempDir dir;
    GlobalValue::ResetForTests();
    test_support::writeFile(dir / "lose.txt", "0.5 click PlayButton\n2.5 tap\n3.0 tap\n3.5 tap\n8 quit\n");
    const auto r = test_support::runZigzag({"--headless", "--seed", std::to_string(seed), "--data-dir",
                                            (dir / "data").string(), "--script", (dir / "lose.txt").string(),
                                            "--record", (dir / "run.replay").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return bytesOf(test_support::readFile(dir / "run.replay"));
}

std::unique_ptr<replay::Verifier> openVerifier() {
    auto v = replay::Verifier::open(ZIGZAG_ASSET_DIR);
    EXPECT_TRUE(v) << (v ? "" : v.error());
    return v ? std::move(*v) : nullptr;
}

Replay decoded(const std::vector<std::uint8_t>& bytes) {
    auto r = replay::decodeReplay(bytes);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : Replay{};
}

TEST(ReplayVerifier, AGenuineRunIsReachedWithItsOutcome) {
    auto verifier = openVerifier();
    ASSERT_TRUE(verifier);
    for (const int seed : {1, 2, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto bytes = recordAutoplay(2, seed);  // the replay of the second level won
        const Replay r = decoded(bytes);
        ASSERT_TRUE(r.won);
        ASSERT_EQ(r.level, 2);
        const replay::Check c = verifier->check(bytes, 2);
        EXPECT_EQ(c.verdict, Verdict::Reached) << c.reason;
        ASSERT_TRUE(c.played);
        EXPECT_EQ(*c.played, replay::recordedOutcome(r));
        // Checked twice, the same answer: a check leaves nothing behind.
        EXPECT_EQ(verifier->check(bytes).verdict, Verdict::Reached);
    }
}

TEST(ReplayVerifier, AGenuineLossIsReachedAsALoss) {
    auto verifier = openVerifier();
    ASSERT_TRUE(verifier);
    const auto bytes = recordLoss(4);
    const Replay r = decoded(bytes);
    ASSERT_FALSE(r.won);
    const replay::Check c = verifier->check(bytes);
    EXPECT_EQ(c.verdict, Verdict::Reached) << c.reason;
    ASSERT_TRUE(c.played);
    EXPECT_FALSE(c.played->won);
    EXPECT_EQ(c.played->steps, r.steps);
}

// Forgeries that keep a well-formed replay (a fresh checksum): only playing
// the run finds them out.
TEST(ReplayVerifier, ForgedRunsAreNotReached) {
    auto verifier = openVerifier();
    ASSERT_TRUE(verifier);
    const Replay genuine = decoded(recordAutoplay(2, 5));
    ASSERT_TRUE(genuine.won);
    ASSERT_GE(genuine.taps.size(), 2u);

    struct Case {
        const char* name;
        std::function<void(Replay&)> forge;
        Verdict expected;
    };
    const std::vector<Case> cases{
        {"a tap moved later", [](Replay& r) { r.taps[1] += 6; }, Verdict::NotReached},
        {"a tap moved earlier", [](Replay& r) { r.taps[1] -= 6; }, Verdict::NotReached},
        {"the last tap left out", [](Replay& r) { r.taps.pop_back(); }, Verdict::NotReached},
        {"another seed", [](Replay& r) { r.seed ^= 0x5555; }, Verdict::NotReached},
        {"a higher level claimed", [](Replay& r) { r.level = 9; }, Verdict::NotReached},
        {"fewer steps claimed", [](Replay& r) { r.steps -= 40; }, Verdict::NotReached},
        {"more paths claimed", [](Replay& r) { r.paths = r.level; r.level += 1; }, Verdict::NotReached},
        {"another build", [](Replay& r) { r.build ^= 1; }, Verdict::OtherBuild},
        {"a loss claimed as a win of level 1", [](Replay& r) {
             r.level = 1;
             r.paths = 1;
             r.taps.clear();
         }, Verdict::NotReached},
        {"a long run with no taps claimed", [](Replay& r) {
             r.taps.clear();
             r.steps = 3 * replay::kMaxStepsPerPath - 1;
         }, Verdict::NotReached},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replay forged = genuine;
        c.forge(forged);
        const replay::Check check = verifier->check(replay::encodeReplay(forged));
        EXPECT_EQ(check.verdict, c.expected) << check.reason;
        EXPECT_FALSE(check.reason.empty());
        EXPECT_EQ(check.reason.find('\n'), std::string::npos);
    }
}

// A verifier plays its checks one after another on one engine, the scene
// built anew for each: every answer, in any order and after any run (a loss,
// a forgery cut off past its end, a win), is the one a verifier made for it
// alone gives.
TEST(ReplayVerifier, ChecksInARowAnswerAsChecksAlone) {
    const Replay won = decoded(recordAutoplay(3, 8));
    Replay moved = won, endless = won, lateTap = won;
    moved.taps[0] += 3;
    endless.taps.clear();
    endless.steps = 2 * replay::kMaxStepsPerPath;
    lateTap.taps.push_back(won.steps - 1);
    const std::vector<std::vector<std::uint8_t>> runs{
        replay::encodeReplay(endless), replay::encodeReplay(won),  recordLoss(9),
        replay::encodeReplay(moved),   replay::encodeReplay(won),  replay::encodeReplay(lateTap),
        recordAutoplay(1, 10),         recordLoss(9),
    };
    auto inARow = openVerifier();
    ASSERT_TRUE(inARow);
    int reached = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        const replay::Check c = inARow->check(runs[i]);
        const replay::Check alone = openVerifier()->check(runs[i]);
        EXPECT_EQ(c.verdict, alone.verdict) << c.reason << " / " << alone.reason;
        EXPECT_EQ(c.reason, alone.reason);
        ASSERT_EQ(c.played.has_value(), alone.played.has_value());
        if (c.played) {
            EXPECT_EQ(*c.played, *alone.played);
        }
        reached += c.ok();
    }
    EXPECT_EQ(reached, 5);  // the genuine runs; the three forgeries are not reached
}

// A verifier warmed up before its first check (as the checker processes
// are) answers every run as a fresh one: a win, a loss, a forgery.
TEST(ReplayVerifier, AWarmedUpVerifierAnswersAsAFreshOne) {
    const Replay won = decoded(recordAutoplay(2, 11));
    Replay moved = won;
    moved.taps[0] += 3;
    const std::vector<std::vector<std::uint8_t>> runs{replay::encodeReplay(won), recordLoss(12),
                                                      replay::encodeReplay(moved)};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        auto warmed = openVerifier();
        ASSERT_TRUE(warmed);
        const engine::Status warm = warmed->warmUp();
        ASSERT_TRUE(warm.ok()) << warm.error();
        EXPECT_TRUE(warmed->warmUp().ok()) << "a second warm-up changes nothing";
        const replay::Check c = warmed->check(runs[i]);
        const replay::Check fresh = openVerifier()->check(runs[i]);
        EXPECT_EQ(c.verdict, fresh.verdict) << c.reason << " / " << fresh.reason;
        EXPECT_EQ(c.reason, fresh.reason);
        ASSERT_EQ(c.played.has_value(), fresh.played.has_value());
        if (c.played) {
            EXPECT_EQ(*c.played, *fresh.played);
        }
        EXPECT_EQ(c.ok(), i == 0 || i == 1) << "the win and the loss are reached, the forgery is not";
    }
}

TEST(ReplayVerifier, AReplayOfAnotherLevelThanAskedIsRefusedUnplayed) {
    auto verifier = openVerifier();
    ASSERT_TRUE(verifier);
    const auto bytes = recordAutoplay(1, 6);
    const replay::Check c = verifier->check(bytes, 4);
    EXPECT_EQ(c.verdict, Verdict::OtherLevel);
    EXPECT_FALSE(c.played);
    EXPECT_EQ(c.reason, "a run of level 1, not of level 4");
}

// Bytes that are no replay: refused by the reader before anything is played.
TEST(ReplayVerifier, DamagedBytesAreRefusedUnplayed) {
    auto verifier = openVerifier();
    ASSERT_TRUE(verifier);
    const auto genuine = recordAutoplay(1, 7);
    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> damaged;
    for (std::size_t n = 0; n < genuine.size(); ++n) damaged.emplace_back(genuine.begin(), genuine.begin() + n);
    auto padded = genuine;
    padded.push_back(0);
    damaged.push_back(padded);
    for (std::size_t i = 0; i < genuine.size(); ++i) {
        auto flipped = genuine;
        flipped[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
        damaged.push_back(flipped);
    }
    for (int k = 0; k < 50; ++k) {
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(random() % 200));
        for (auto& b : noise) b = static_cast<std::uint8_t>(random());
        damaged.push_back(noise);
    }
    damaged.emplace_back(replay::kMaxReplayBytes + 1, std::uint8_t{0});
    for (const auto& bytes : damaged) {
        const replay::Check c = verifier->check(bytes);
        EXPECT_TRUE(c.verdict == Verdict::Damaged || c.verdict == Verdict::OtherBuild)
            << replay::verdictName(c.verdict) << " for " << bytes.size() << " bytes: " << c.reason;
        EXPECT_FALSE(c.played) << c.reason;
    }
}

}  // namespace
