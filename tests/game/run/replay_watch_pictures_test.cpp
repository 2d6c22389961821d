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

// While a replay plays, its two controls are on screen at the bottom, the
// game's orange buttons with white words: "Back" on the left, the speed on
// the right; a run of one's own shows neither. Nor does a watched run say
// "Tap to turn": its taps are the replay's.
TEST_F(ReplayWatchPictures, AWatchedRunShowsBackAndSpeedButtons) {
    const fs::path won = dir / "won.replay";
    const Outcome win = run("win", {"--seed", "3", "--autoplay", "--levels", "1", "--record", won.string()});
    ASSERT_EQ(win.status, 0) << win.err;
    auto shot = [&](const std::string& name, std::vector<std::string> how) {
        const std::string png = (dir / (name + ".png")).string();
        how.insert(how.end(), {"--seconds", "2.5", "--window", std::to_string(kW) + "x" + std::to_string(kH),
                               "--screenshot", png});
        const Outcome r = run(name, how);
        EXPECT_EQ(r.status, name == "watched" ? 1 : 0) << r.err;  // the watched run has not ended by then
        int w = 0, h = 0, c = 0;
        unsigned char* p = stbi_load(png.c_str(), &w, &h, &c, 4);
        std::vector<unsigned char> rgba;
        if (p && w == kW && h == kH) rgba.assign(p, p + kW * kH * 4);
        stbi_image_free(p);
        return rgba;
    };
    const auto watched = shot("watched", {"--replay", won.string()});
    const auto own = shot("own", {"--seed", "3", "--autoplay"});
    ASSERT_FALSE(watched.empty());
    ASSERT_FALSE(own.empty());
    // Each button: 420x140 reference pixels centred at 27% and 73% of the
    // width and 90% of the height; the window shows 1/3 of a reference pixel.
    for (const int cx : {kW * 27 / 100, kW * 73 / 100}) {
        SCOPED_TRACE(cx);
        const int x0 = cx - 60, x1 = cx + 60, y0 = kH * 90 / 100 - 18, y1 = kH * 90 / 100 + 18;
        const auto orange = [](const unsigned char* p) { return p[0] > 150 && p[1] < 120 && p[2] < 60; };
        const auto white = [](const unsigned char* p) { return p[0] > 225 && p[1] > 225 && p[2] > 225; };
        int face = 0, word = 0, ownFace = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char* p = &watched[static_cast<std::size_t>((y * kW + x) * 4)];
                const unsigned char* q = &own[static_cast<std::size_t>((y * kW + x) * 4)];
                face += orange(p);
                word += white(p);
                ownFace += orange(q);
            }
        const int area = (x1 - x0) * (y1 - y0);
        EXPECT_GT(face, area / 2);   // the button
        EXPECT_GT(word, area / 30);  // its word
        EXPECT_LT(ownFace, area / 20);
    }
    // The hint's dark box in the middle of the lower half, in the player's
    // own run only.
    auto darkInHint = [&](const std::vector<unsigned char>& rgba) {
        int n = 0;
        for (int y = kH * 68 / 100 - 15; y < kH * 68 / 100 + 15; ++y)
            for (int x = kW / 2 - 80; x < kW / 2 + 80; ++x) {
                const unsigned char* p = &rgba[static_cast<std::size_t>((y * kW + x) * 4)];
                n += p[0] < 80 && p[1] < 80 && p[2] < 90;
            }
        return n;
    };
    EXPECT_GT(darkInHint(own), 160 * 30 / 3);
    EXPECT_LT(darkInHint(watched), 160 * 30 / 20);
}

}  // namespace
