// The hearts and the character store in a real window on an X server of the
// test's own, driven by real clicks (xdotool): with no heart the play
// button's place starts nothing, and the store browses and buys.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop_support.h"
#include "engine/runtime/engine.h"
#include "engine/statemachine/state_machines.h"
#include "engine/ui/layout.h"
#include "setup/game_setup.h"

namespace {

using namespace desktoptest;
using namespace std::chrono_literals;

constexpr int kWidth = 360, kHeight = 640;
constexpr std::int64_t kEpoch = 1'767'225'600;

struct Point {
    int x = 0, y = 0;
};

// The centre of each widget at the window's size, read from the game's own scene.
std::map<std::string, Point> centres(const std::vector<std::string>& names) {
    TempDir data;
    std::ostringstream out, err;
    engine::Engine e(
        engine::EngineDesc{.assetDir = ZIGZAG_ASSET_DIR, .dataDir = data.path(), .out = &out, .err = &err});
    registerGameComponents(e.registry());
    initializeGame(e);
    EXPECT_TRUE(e.loadSceneFile(fs::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").ok());
    e.startScene();
    std::map<std::string, Point> found;
    for (const std::string& name : names) {
        const engine::GameObject* o = e.scene().findObject(name);
        const auto r = o ? engine::screenRect(*o, kWidth, kHeight) : std::nullopt;
        EXPECT_TRUE(r) << name;
        if (r) found[name] = {static_cast<int>(r->x + r->width / 2), static_cast<int>(r->y + r->height / 2)};
    }
    return found;
}

class MachinesWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new XServer(1280, 1024); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void startGame(const std::string& settings) {
        ASSERT_TRUE(server_->running()) << "Xvfb did not start";
        fs::create_directories(dir_.path() / "data");
        std::ofstream(dir_.path() / "data" / "settings.json") << settings;
        env_ = server_->env();
        env_["ALSOFT_DRIVERS"] = "null";
        trace_ = dir_.path() / "trace.txt";
        game_ = std::make_unique<Child>(
            std::vector<std::string>{ZIGZAG_BINARY_DIR "/zigzag", "--window", "360x640", "--trace", "--seed", "1",
                                     "--epoch", std::to_string(kEpoch), "--data-dir", (dir_.path() / "data").string()},
            env_, trace_);
        ASSERT_TRUE(game_->started());
        std::string found;
        ASSERT_EQ(runTool({"xdotool", "search", "--sync", "--name", "^zigzag$"}, env_, &found), 0);
        window_ = std::stoul(found);
        ASSERT_TRUE(waitFor("scene game")) << "the scene never loaded";
    }
    void TearDown() override {
        if (game_ && server_) closeWindow(server_->display(), window_);
        if (game_) game_->wait(10s);
    }
    void click(Point p) {
        ASSERT_EQ(runTool({"xdotool", "mousemove", "--window", std::to_string(window_), std::to_string(p.x),
                           std::to_string(p.y), "click", "1"},
                          env_),
                  0);
    }
    // Trace lines whose KIND and DETAILS start with `what`.
    std::size_t traced(const std::string& what) const {
        std::size_t n = 0;
        for (const std::string& line : readLines(trace_)) {
            const auto a = line.find(' ');
            const auto b = a == std::string::npos ? a : line.find(' ', a + 1);
            if (b != std::string::npos && line.compare(b + 1, what.size(), what) == 0) ++n;
        }
        return n;
    }
    bool waitFor(const std::string& what) {
        return waitUntil([&] { return traced(what) > 0; }, 10s);
    }

    static XServer* server_;
    TempDir dir_;
    std::map<std::string, std::string> env_;
    fs::path trace_;
    std::unique_ptr<Child> game_;
    unsigned long window_ = 0;
};

XServer* MachinesWindow::server_ = nullptr;

TEST_F(MachinesWindow, WithoutAHeartNoRunStartsAndTheStoreBuysWithRealClicks) {
    const auto at = centres({"PlayButton", "StoreButton", "CharacterNext", "BuyButton", "BackButton"});
    startGame(R"({"Hearts": 0, "HeartsNextAt": )" + std::to_string(kEpoch + 100) + R"(, "Coins": 300})");
    click(at.at("PlayButton"));  // where the play button stands when there is a heart
    click(at.at("StoreButton"));
    ASSERT_TRUE(waitFor("state Store Closed Browse"));
    // Clicks are handled in order: the one before the store's found no play button.
    EXPECT_EQ(traced("event RunPlayerGraphics"), 0u) << "no run without a heart";
    click(at.at("CharacterNext"));
    ASSERT_TRUE(waitFor("state Store Browse ForSale"));
    click(at.at("BuyButton"));
    ASSERT_TRUE(waitFor("setting Coins 50")) << "Mint costs 250 coins";
    EXPECT_TRUE(waitFor("setting CharacterActive 1"));
    click(at.at("BackButton"));
    EXPECT_TRUE(waitFor("state Store Active Closed"));
}

TEST_F(MachinesWindow, TheLastHeartStartsARunWithARealClick) {
    const auto at = centres({"PlayButton"});
    startGame(R"({"Hearts": 1, "HeartsNextAt": )" + std::to_string(kEpoch + 100) + "}");
    click(at.at("PlayButton"));
    ASSERT_TRUE(waitFor("event RunPlayerGraphics"));
    EXPECT_TRUE(waitFor("setting Hearts 0"));
    EXPECT_TRUE(waitFor("state Hearts Check Empty"));
}

}  // namespace
