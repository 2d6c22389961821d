// A replay that ends in a loss, watched: the tile of its last tap is marked
// red on the path and the figure's fall is seen before the menu comes back.
// Pictures of the game's own scene drawn offscreen, read as pixels.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "runner_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

constexpr int kW = 360, kH = 640;

class ReplayWatchPictures : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zigzag-watch-pictures-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome run(const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--headless", "--data-dir", (dir / name).string(), "--trace"};
        args.insert(args.end(), extra.begin(), extra.end());
        return test_support::runZigzag(args);
    }
    // Strongly red pixels of a picture of the replay at `seconds`.
    // `ended`: the replay's run has ended by then (else the run says it did
    // not, with status 1).
    int redPixels(const std::string& name, const fs::path& replayFile, double seconds, bool ended) {
        const std::string png = (dir / (name + ".png")).string();
        const Outcome r = run(name, {"--replay", replayFile.string(), "--seconds", std::to_string(seconds), "--window",
                                     std::to_string(kW) + "x" + std::to_string(kH), "--screenshot", png});
        EXPECT_EQ(r.status, ended ? 0 : 1) << r.err;
        int w = 0, h = 0, c = 0;
        unsigned char* p = stbi_load(png.c_str(), &w, &h, &c, 4);
        int red = -1;
        if (p && w == kW && h == kH) {
            red = 0;
            for (int i = 0; i < kW * kH; ++i) {
                const unsigned char* q = p + static_cast<std::ptrdiff_t>(i) * 4;
                red += q[0] > 180 && q[1] < 70 && q[2] < 70 ? 1 : 0;
            }
        }
        stbi_image_free(p);
        return red;
    }
    fs::path dir;
};

// The game time of the line of `kind` whose details start with `what`.
double timeOf(const std::string& trace, const std::string& kind, const std::string& what) {
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        long frame = 0;
        double time = 0;
        std::string k, rest;
        if (!(words >> frame >> time >> k) || k != kind) continue;
        std::getline(words >> std::ws, rest);
        if (rest.starts_with(what)) return time;
    }
    return -1;
}

TEST_F(ReplayWatchPictures, ALostReplayMarksItsLastTapAndShowsTheFallBeforeTheMenu) {
    // A run that turns off the path: played once and recorded.
    std::ofstream(dir / "lose.txt") << "0.5 click PlayButton\n1.5 tap\n";
    const fs::path lost = dir / "lost.replay";
    const Outcome played = run("play", {"--seed", "3", "--script", (dir / "lose.txt").string(), "--seconds", "4",
                                        "--record", lost.string()});
    ASSERT_EQ(played.status, 0) << played.err;

    // Watched, it says where it went wrong, and the menu waits for the fall.
    const Outcome watched = run("watch", {"--replay", lost.string(), "--seconds", "6"});
    ASSERT_EQ(watched.status, 0) << watched.err;
    const double lostAt = timeOf(watched.out, "log", "replay: lost after the tap at step ");
    ASSERT_GT(lostAt, 0) << watched.out;
    // The menu comes back later after a watched loss than after a player's own.
    const double watchedWait = timeOf(watched.out, "reload", "") - timeOf(watched.out, "sound", "Lose");
    const double ownWait = timeOf(played.out, "reload", "") - timeOf(played.out, "sound", "Lose");
    EXPECT_GT(ownWait, 0);
    EXPECT_GT(watchedWait, ownWait + 1.5);

    // Before the loss little red is on screen (the figure's shading); after
    // it the mark is.
    const int before = redPixels("before", lost, lostAt - 0.3, false);
    const int after = redPixels("after", lost, lostAt + 0.5, true);
    EXPECT_LT(before, 20);
    EXPECT_GT(after, before + 100) << before;

    // A replay that is won is marked nowhere.
    const fs::path won = dir / "won.replay";
    const Outcome win = run("win", {"--seed", "3", "--autoplay", "--levels", "1", "--record", won.string()});
    ASSERT_EQ(win.status, 0) << win.err;
    const Outcome watchedWin = run("watchwin", {"--replay", won.string()});
    ASSERT_EQ(watchedWin.status, 0) << watchedWin.err;
    EXPECT_EQ(watchedWin.out.find("replay: lost"), std::string::npos);
}

}  // namespace
