// The checker processes against the service's check in this process: from
// many threads at once every replay - genuine, lost, forged, damaged, of
// another build - gets the answer the check in this process gives it, and a
// checker that is killed is replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/runner.h"
#include "replay/replay_format.h"
#include "replay/service_replay_check.h"
#include "run/GlobalValue.h"
#include "support/runner_support.h"

namespace {

// Plays one headless run inside this process and returns the bytes of the replay it wrote.
// GlobalValue outlives a run, so it is reset first; the data directory is named after the run so
// that the lost run does not start from the settings the won run stored.
std::string record(const std::vector<std::string>& extra, const test_support::TempDir& dir, const std::string& name) {
    GlobalValue::ResetForTests();
    const std::string file = (dir / (name + ".replay")).string(), data = (dir / ("data-" + name)).string();
    std::vector<std::string> args{"--headless", "--data-dir", data, "--record", file};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = test_support::runZigzag(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return test_support::readFile(file);
}

// Decodes, edits and encodes again, so the forgery is well formed and carries a checksum that fits
// its new content. The edit is a plain function pointer, so only lambdas without captures can be
// passed.
std::string forged(const std::string& bytes, void (*forge)(replay::Replay&)) {
    auto r = replay::decodeReplay(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(r);
    if (!r) return {};
    forge(*r);
    const auto out = replay::encodeReplay(*r);
    return {out.begin(), out.end()};
}

// The checker processes that are children of this test.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        // The stat file begins with pid, name, state and parent pid; an entry of /proc that has no
        // such file fails the read and is skipped. A killed child stays listed until its parent
        // has waited for it.
        if (stat >> pid >> comm >> state >> parent && parent == ::getpid()) found.push_back(std::stoi(pid));
    }
    return found;
}

void expectSame(const service::ReplayVerdict& got, const service::ReplayVerdict& want) {
    EXPECT_EQ(got.ok, want.ok);
    EXPECT_EQ(got.reason, want.reason);
    EXPECT_EQ(got.outcome.won, want.outcome.won);
    EXPECT_EQ(got.outcome.level, want.outcome.level);
    EXPECT_EQ(got.outcome.seed, want.outcome.seed);
    EXPECT_EQ(got.outcome.paths, want.outcome.paths);
    EXPECT_EQ(got.outcome.steps, want.outcome.steps);
}

TEST(CheckWorkers, AnswerAsTheCheckInThisProcessFromManyThreads) {
    test_support::TempDir dir;
    const std::string won = record({"--autoplay", "--levels", "2", "--seed", "21"}, dir, "won");
    test_support::writeFile(dir / "lose.txt", "0.5 click PlayButton\n2.5 tap\n3.0 tap\n3.5 tap\n8 quit\n");
    const std::string lost = record({"--seed", "22", "--script", (dir / "lose.txt").string()}, dir, "lost");
    // The order matters: index 0 must stay the won run and index 1 the lost one, as the checks
    // below pick them by number.
    const std::vector<std::string> replays{
        won,
        lost,
        forged(won, [](replay::Replay& r) { r.taps[0] += 5; }),
        forged(won, [](replay::Replay& r) { r.build ^= 1; }),
        forged(lost, [](replay::Replay& r) { r.won = true; }),
        won.substr(0, won.size() / 2),
        std::string(replay::kMaxReplayBytes + 1, '\x07'),
        std::string(),
    };
    // With 0 the check runs in this process and supplies the expected verdicts; the 3 further down
    // asks for three checker processes.
    auto here = replay::openServiceCheck(ZIGZAG_ASSET_DIR, 0);
    ASSERT_TRUE(here) << here.error();
    std::vector<service::ReplayVerdict> expected;
    for (const auto& r : replays) expected.push_back((*here)->check(r));
    // Without this, a check that refused everything would agree with a pool that refused
    // everything.
    ASSERT_TRUE(expected[0].ok && expected[1].ok) << expected[0].reason << " / " << expected[1].reason;

    auto pool = replay::openServiceCheck(ZIGZAG_ASSET_DIR, 3);
    ASSERT_TRUE(pool) << pool.error();
    EXPECT_EQ(children().size(), 3u);
    // Twice as many threads as checkers, so checks have to compete for them: 6 threads x 4 rounds
    // x 8 replays make 192 checks.
    constexpr int kThreads = 6, kRounds = 4;
    std::vector<std::vector<service::ReplayVerdict>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread appends only to its own got[t], and the outer vector is sized
            // beforehand, so no lock is needed. Thread t starts at replay t, which keeps different
            // replays in flight together.
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t i = 0; i < replays.size(); ++i)
                    got[t].push_back((*pool)->check(replays[(i + static_cast<std::size_t>(t)) % replays.size()]));
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t k = 0; k < got[t].size(); ++k) {
            SCOPED_TRACE("thread " + std::to_string(t) + ", check " + std::to_string(k));
            // Undoes the shift of the thread's start: thread 5, check 12 was replay (12 + 5) % 8 =
            // 1, the lost run.
            expectSame(got[t][k], expected[(k + static_cast<std::size_t>(t)) % replays.size()]);
        }

    // Checkers killed: the run a dead one was sent is answered as stopped,
    // and a new checker answers from then on.
    for (const pid_t pid : children()) ::kill(pid, SIGKILL);
    std::vector<service::ReplayVerdict> after;
    // One check at a time: only the first may pay for the kill, although all three checkers were
    // killed.
    for (int i = 0; i < 3; ++i) after.push_back((*pool)->check(won));
    EXPECT_FALSE(after[0].ok);
    EXPECT_EQ(after[0].reason, "damaged: the replay check stopped");
    for (std::size_t i = 1; i < after.size(); ++i) expectSame(after[i], expected[0]);

    // The pool gone, its checkers are gone with it.
    pool = engine::Error{"closed"};
    // Killed processes not yet waited for would still be listed, so this also holds that they were
    // reaped.
    EXPECT_TRUE(children().empty());
}

}  // namespace
