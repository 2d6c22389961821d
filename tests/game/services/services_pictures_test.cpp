// What a player sees of the services, on pictures of the game's own scene
// drawn offscreen: the banner strip on the bottom edge of the menu, the
// rewarded ad over the whole screen, and the leaderboard screen. Each is
// compared with the same run in which that thing is not there.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/runner.h"
#include "support/processes.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 360, kHeight = 640;

struct Picture {
    std::vector<unsigned char> rgba;
    // Mean brightness (0..255) of the rows [y0, y1).
    double brightness(int y0, int y1) const {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* p = &rgba[static_cast<std::size_t>((y * kWidth + x) * 4)];
                sum += (p[0] + p[1] + p[2]) / 3.0;
            }
        return sum / ((y1 - y0) * kWidth);
    }
    // Mean difference (0..255) from `other` over the rows [y0, y1).
    double difference(const Picture& other, int y0, int y1) const {
        double sum = 0;
        for (std::size_t i = static_cast<std::size_t>(y0 * kWidth * 4); i < static_cast<std::size_t>(y1 * kWidth * 4);
             ++i)
            if (i % 4 != 3) sum += std::abs(rgba[i] - other.rgba[i]);
        return sum / ((y1 - y0) * kWidth * 3);
    }
};

class ServicesPictures : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zigzag-services-pictures-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The last frame of a headless run of `seconds` with `ads` and `script`
    // (against the online service at `services` when one is given).
    Picture shot(const std::string& name, const std::string& ads, const std::string& script, double seconds,
                 const std::string& services = "") {
        std::ofstream(dir / (name + ".ads.json")) << ads;
        std::ofstream(dir / (name + ".txt")) << script;
        const std::string png = (dir / (name + ".png")).string();
        const std::vector<std::string> args = {"--headless",
                                               "--seed",
                                               "4",
                                               "--data-dir",
                                               (dir / name).string(),
                                               "--window",
                                               std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                               "--ads",
                                               (dir / (name + ".ads.json")).string(),
                                               "--script",
                                               (dir / (name + ".txt")).string(),
                                               "--seconds",
                                               std::to_string(seconds),
                                               "--screenshot",
                                               png};
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        if (!services.empty()) {
            argv.push_back("--services");
            argv.push_back(services.c_str());
        }
        std::ostringstream out, err;
        EXPECT_EQ(runGame(argv, out, err), 0) << err.str();
        int w = 0, h = 0, channels = 0;
        unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &channels, 4);
        Picture p;
        if (!pixels || w != kWidth || h != kHeight) {
            ADD_FAILURE() << "no picture of " << kWidth << "x" << kHeight << " from " << name;
            p.rgba.assign(static_cast<std::size_t>(kWidth * kHeight * 4), 0);
        } else {
            p.rgba.assign(pixels, pixels + kWidth * kHeight * 4);
        }
        stbi_image_free(pixels);
        return p;
    }
    fs::path dir;
};

TEST_F(ServicesPictures, TheMenusBannerIsAStripOnTheBottomEdge) {
    const Picture banner = shot("banner", R"({ "latency": 0.05 })", "", 1.5);
    const Picture none = shot("none", R"({ "latency": 0.05, "banner": { "loadError": "No fill" } })", "", 1.5);
    // The strip: the bottom 160 of 1920 reference pixels, here 53 rows.
    const int top = kHeight - kHeight * 160 / 1920;
    EXPECT_LT(banner.brightness(top + 2, kHeight), none.brightness(top + 2, kHeight) - 20);
    // Above it the menu is as it was.
    EXPECT_NEAR(banner.brightness(kHeight / 2, top - 4), none.brightness(kHeight / 2, top - 4), 2);
}

TEST_F(ServicesPictures, ARewardedAdCoversTheWholeScreen) {
    const std::string script = "0.5 click StoreButton\n1 click DiamondOffer\n";
    const Picture ad = shot("ad", R"({ "latency": 0.05, "countdown": 5 })", script, 2);
    const Picture none =
        shot("none", R"({ "latency": 0.05, "rewarded": { "openError": "Fullscreen is already showing" } })", script, 2);
    // Every third of the screen changes, the store behind is dimmed.
    for (int third = 0; third < 3; ++third) {
        const int y0 = third * kHeight / 3, y1 = (third + 1) * kHeight / 3;
        EXPECT_GT(ad.difference(none, y0, y1), 8) << "rows " << y0 << " to " << y1;
    }
}

// The creative's picture (540x960, the screen's shape) fills the overlay:
// spots away from its texts and the shade behind them show the file's own
// colours.
TEST_F(ServicesPictures, TheRewardedAdShowsItsCreativesPicture) {
    const Picture ad =
        shot("ad", R"({ "latency": 0.05, "countdown": 5 })", "0.5 click StoreButton\n1 click DiamondOffer\n", 2);
    int w = 0, h = 0, channels = 0;
    const std::string file = std::string(ZIGZAG_ASSET_DIR) + "/ads/rewarded_coins.png";
    unsigned char* source = stbi_load(file.c_str(), &w, &h, &channels, 4);
    ASSERT_TRUE(source) << file;
    ASSERT_EQ(w * kHeight, h * kWidth) << "the picture has the screen's shape";
    struct Spot {
        int x, y;
    };
    const Spot spots[] = {{8, 250}, {180, 520}, {40, 600}, {320, 120}, {352, 360}};
    for (const Spot& s : spots) {
        const unsigned char* want = source + ((s.y * h / kHeight) * w + s.x * w / kWidth) * 4;
        const unsigned char* got = &ad.rgba[static_cast<std::size_t>((s.y * kWidth + s.x) * 4)];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 24) << "at " << s.x << "," << s.y << " channel " << c;
    }
    stbi_image_free(source);
}

// The service may send its creatives as JPEG: a catalogue whose rewarded ad
// has a JPEG picture (made here: four broad blocks of colour, at the screen's
// shape), served by zigzag-server, shows that picture on screen.
TEST_F(ServicesPictures, ARewardedAdsJpegPictureFromTheServiceIsShown) {
    constexpr int w = 540, h = 960;
    const unsigned char colours[4][3] = {{200, 40, 40}, {40, 170, 60}, {50, 70, 210}, {230, 200, 40}};
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w * h * 3));
    auto block = [&](int x, int y) { return (y * 2 / h) * 2 + x * 2 / w; };  // 0 1 over 2 3
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) rgb[static_cast<std::size_t>((y * w + x) * 3 + c)] = colours[block(x, y)][c];
    const fs::path ads = dir / "catalogue";
    fs::create_directories(ads);
    ASSERT_TRUE(stbi_write_jpg((ads / "blocks.jpg").c_str(), w, h, 3, rgb.data(), 92));
    std::ofstream(ads / "catalogue.json") << R"({ "ads": [
        {"id": "house.rewarded.blocks", "format": "rewarded", "title": "Watch to the end",
         "text": "Stay until the countdown ends and the prize is yours.", "image": "blocks.jpg",
         "link": "zigzag://shop", "reward": {"type": "diamonds", "amount": 5}} ] })";
    testing_support::ServerProcess server(
        {"--db", (dir / "service.db").string(), "--catalogue", (ads / "catalogue.json").string()});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string script = "0.5 click StoreButton\n1 click DiamondOffer\n";
    const Picture ad = shot("jpeg", R"({ "latency": 0.05, "countdown": 5 })", script, 2, url);
    // The same spots as the shipped creative's test, away from the texts: one
    // or more in each block, each the block's own colour.
    struct Spot {
        int x, y;
    };
    const Spot spots[] = {{8, 250}, {40, 600}, {320, 120}, {352, 360}, {300, 500}};
    for (const Spot& s : spots) {
        const unsigned char* want = colours[block(s.x * w / kWidth, s.y * h / kHeight)];
        const unsigned char* got = &ad.rgba[static_cast<std::size_t>((s.y * kWidth + s.x) * 4)];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 24) << "at " << s.x << "," << s.y << " channel " << c;
    }
}

TEST_F(ServicesPictures, TheLeaderboardScreenOpensOverTheMenu) {
    const Picture screen = shot("screen", R"({ "latency": 0.05 })", "0.5 click LeaderboardButton\n", 1.5);
    const Picture menu = shot("menu", R"({ "latency": 0.05 })", "", 1.5);
    EXPECT_LT(screen.brightness(kHeight / 8, kHeight / 2), menu.brightness(kHeight / 8, kHeight / 2) - 15);
}

}  // namespace
