// The run's view at phone and desktop shapes, through the command line: a run
// is played to just after its first wall, when the branch's new path has been
// laid; the state dump's window positions of the figure and of the new path's
// first tile must lie in the picture, and the screenshot's pixels there must be
// the figure's colour and the tile's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "engine/render/picture_decode.h"
#include "run/GlobalValue.h"

namespace {

namespace fs = std::filesystem;

struct Size {
    int width, height;
};

struct Line {
    double time = 0;
    std::string kind, details;
};

class ViewPictures : public ::testing::TestWithParam<Size> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zigzag_view_pictures_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "play.txt") << "0.5 click PlayButton\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // One run of the game's own scene, seed 7, played by the script above.
    std::string run(std::vector<std::string> extra) {
        GlobalValue::ResetForTests();
        fs::remove_all(dir_ / "data");
        std::vector<std::string> args = {"--headless",
                                         "--scene",
                                         (fs::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").string(),
                                         "--data-dir",
                                         (dir_ / "data").string(),
                                         "--seed",
                                         "7",
                                         "--script",
                                         (dir_ / "play.txt").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        std::ostringstream out, err;
        EXPECT_EQ(runGame(argv, out, err), 0) << err.str();
        return out.str();
    }

    static std::vector<Line> lines(const std::string& trace) {
        std::vector<Line> result;
        std::istringstream in(trace);
        for (std::string text; std::getline(in, text);) {
            std::istringstream fields(text);
            long long frame = 0;
            Line l;
            if (!(fields >> frame >> l.time >> l.kind)) continue;
            std::getline(fields >> std::ws, l.details);
            result.push_back(std::move(l));
        }
        return result;
    }

    fs::path dir_;
};

// Share of the pixels within `radius` of (x, y) for which `is` holds.
template <class Is>
double share(const engine::PixelImage& p, double x, double y, int radius, Is is) {
    int all = 0, yes = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = static_cast<int>(std::lround(x)) + dx, py = static_cast<int>(std::lround(y)) + dy;
            if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
            const std::uint8_t* c = &p.rgba[static_cast<std::size_t>((py * p.width + px) * 4)];
            ++all;
            yes += is(c[0], c[1], c[2]);
        }
    return all ? static_cast<double>(yes) / all : 0;
}

TEST_P(ViewPictures, TheFigureAndTheNextBranchAreOnScreenWhereTheDumpSays) {
    const Size size = GetParam();
    // Where the first wall is hit and where the new path starts.
    const std::vector<Line> trace = lines(run({"--seconds", "12", "--trace"}));
    double wallAt = -1;
    std::optional<std::pair<double, double>> first;
    for (const Line& l : trace) {
        if (wallAt < 0 && l.kind == "sound" && l.details.rfind("HitWall ", 0) == 0) wallAt = l.time;
        if (wallAt >= 0 && !first && l.kind == "spawn") {
            std::istringstream in(l.details);
            long long id = 0;
            std::string name;
            double x = 0, y = 0, z = 0;
            in >> id >> name >> x >> y >> z;
            first = std::pair{x, z};
        }
    }
    ASSERT_GT(wallAt, 0);
    ASSERT_TRUE(first.has_value());

    // The same run, drawn, to a few frames after the new path's first tile is laid.
    const fs::path shot = dir_ / "shot.png", dump = dir_ / "dump.json";
    run({"--window", std::to_string(size.width) + "x" + std::to_string(size.height), "--seconds",
         std::to_string(wallAt + 0.1), "--screenshot", shot.string(), "--dump-state", dump.string()});
    std::ifstream in(dump);
    const nlohmann::json state = nlohmann::json::parse(in);
    std::ifstream png(shot, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    auto picture = engine::decodePicture(bytes);
    ASSERT_TRUE(picture.ok());
    const engine::PixelImage& p = *picture;
    ASSERT_EQ(p.width, size.width);
    ASSERT_EQ(p.height, size.height);

    std::optional<std::pair<double, double>> figure, tile;
    const auto& objects = state["objects"];
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto& o = objects[i];
        if (o["name"] == "Player" && o.contains("screen") && !o["screen"].is_null())
            figure = std::pair{o["screen"][0].get<double>(), o["screen"][1].get<double>()};
        const auto& at = o["position"];
        // The tile's drawn floor follows it in the list.
        if (o["name"].get<std::string>().rfind("Platform", 0) == 0 && std::fabs(at[0].get<double>() - first->first) < 0.01 &&
            std::fabs(at[2].get<double>() - first->second) < 0.01 && i + 1 < objects.size() &&
            objects[i + 1]["name"] == "Floor") {
            ASSERT_TRUE(objects[i + 1].contains("screen"));
            ASSERT_FALSE(objects[i + 1]["screen"].is_null()) << "the next branch is outside the view";
            tile = std::pair{objects[i + 1]["screen"][0].get<double>(), objects[i + 1]["screen"][1].get<double>()};
        }
        // A drawn object outside the window is null, never a point off it.
        if (o.contains("screen") && !o["screen"].is_null()) {
            EXPECT_GE(o["screen"][0].get<double>(), 0);
            EXPECT_LE(o["screen"][0].get<double>(), size.width);
            EXPECT_GE(o["screen"][1].get<double>(), 0);
            EXPECT_LE(o["screen"][1].get<double>(), size.height);
        }
    }
    ASSERT_TRUE(figure.has_value()) << "the figure is outside the view";
    ASSERT_TRUE(tile.has_value());
    const int radius = std::max(1, std::min(size.width, size.height) / 200);
    // The figure: a strong colour (each of its looks and pickup colours is
    // one), unlike the light tile it runs on and unlike the sky at its height.
    const double down = figure->second / size.height;
    const double sky[3] = {255 * (0.55 + (0.97 - 0.55) * down), 255 * 0.80, 255 * (0.93 + (0.70 - 0.93) * down)};
    EXPECT_GT(share(p, figure->first, figure->second, radius,
                    [&](int r, int g, int b) {
                        const bool strong = std::max({r, g, b}) - std::min({r, g, b}) > 70;
                        const bool skyLike = std::abs(r - sky[0]) + std::abs(g - sky[1]) + std::abs(b - sky[2]) < 60;
                        return strong && !skyLike;
                    }),
              0.8)
        << "at " << figure->first << "," << figure->second;
    // The tile: light and nearly grey, unlike the sky behind the path.
    EXPECT_GT(share(p, tile->first, tile->second, radius,
                    [](int r, int g, int b) { return std::min({r, g, b}) > 140 && std::abs(r - b) < 45; }),
              0.8)
        << "at " << tile->first << "," << tile->second;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewPictures,
                         ::testing::Values(Size{360, 800}, Size{390, 844}, Size{1080, 1920}, Size{1280, 720}),
                         [](const auto& p) {
                             return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

}  // namespace
