// The game's own executable in a real window on an X server of the test
// suite's own (Xvfb), driven by xdotool, with its trace in a file: the
// fixture of the tests that click, press keys and watch a windowed run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/ui/layout.h"
#include "setup/game_setup.h"
#include "support/x_server.h"

namespace window_support {

// The window the fixture asks the game for, in pixels.
constexpr int kWindowWidth = 360, kWindowHeight = 640;

struct Point {
    int x = 0, y = 0;
};

inline Point centreOf(const engine::ScreenRect& r) {
    return {static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2)};
}

// The game's own scene, loaded and started headless on a fresh data folder
// with nothing drawn: where its widgets stand at a window's size.
class GameScene {
public:
    GameScene()
        : engine_(
              engine::EngineDesc{.assetDir = ZIGZAG_ASSET_DIR, .dataDir = data_.path(), .out = &out_, .err = &err_}) {
        registerGameComponents(engine_.registry());
        initializeGame(engine_);
        EXPECT_TRUE(engine_.loadSceneFile(fs::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").ok());
        engine_.startScene();
    }
    engine::Engine& engine() { return engine_; }

private:
    TempDir data_;
    std::ostringstream out_, err_;
    engine::Engine engine_;
};

// The centre of the widget on each named object at the fixture's window size.
inline std::map<std::string, Point> centres(const std::vector<std::string>& names) {
    GameScene game;
    std::map<std::string, Point> found;
    for (const std::string& name : names) {
        const engine::GameObject* o = game.engine().scene().findObject(name);
        const auto r = o ? engine::screenRect(*o, kWindowWidth, kWindowHeight) : std::nullopt;
        EXPECT_TRUE(r) << name;
        if (r) found[name] = centreOf(*r);
    }
    return found;
}

class GameWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new XServer(1280, 1024); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // A game still running is asked to close as a window manager would.
    void TearDown() override {
        using namespace std::chrono_literals;
        if (!game_ || game_->wait(0ms)) return;
        if (server_) closeWindow(server_->display(), window_);
        game_->wait(10s);
    }

    // Starts the game in its window with `extra` arguments, its data folder
    // holding `settings` as settings.json when given, and waits for the
    // window and the scene.
    void startGame(const std::vector<std::string>& extra = {}, const std::string& settings = "") {
        using namespace std::chrono_literals;
        ASSERT_TRUE(server_->running()) << "Xvfb did not start";
        fs::create_directories(dataDir());
        if (!settings.empty()) std::ofstream(dataDir() / "settings.json") << settings;
        env_ = server_->env();
        env_["ALSOFT_DRIVERS"] = "null";  // a silent sound device, and no noise from missing cards
        trace_ = dir_.path() / "trace.txt";
        std::vector<std::string> args = {ZIGZAG_BINARY_DIR "/zigzag",
                                         "--window",
                                         std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight),
                                         "--trace",
                                         "--seed",
                                         "1",
                                         "--data-dir",
                                         dataDir().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        game_ = std::make_unique<Child>(args, env_, trace_);
        ASSERT_TRUE(game_->started());
        std::string found;
        ASSERT_EQ(xdotool({"search", "--sync", "--name", "^zigzag$"}, &found), 0);
        window_ = std::stoul(found);
        ASSERT_TRUE(waitFor("scene game")) << "the scene never loaded";
    }
    fs::path dataDir() const { return dir_.path() / "data"; }

    int xdotool(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), "xdotool");
        return runTool(args, env_, out);
    }
    void click(Point p) {
        ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(p.x), std::to_string(p.y),
                           "click", "1"}),
                  0);
    }
    // Trace lines whose KIND and DETAILS (after "FRAME TIME ") start with `what`.
    std::vector<std::string> traced(const std::string& what) const {
        std::vector<std::string> found;
        for (const std::string& line : readLines(trace_)) {
            const auto a = line.find(' ');
            const auto b = a == std::string::npos ? a : line.find(' ', a + 1);
            if (b != std::string::npos && line.compare(b + 1, what.size(), what) == 0) found.push_back(line);
        }
        return found;
    }
    // Waits (up to 10 s of real time) until `count` such lines are in the trace.
    bool waitFor(const std::string& what, std::size_t count = 1) {
        using namespace std::chrono_literals;
        return waitUntil([&] { return traced(what).size() >= count; }, 10s);
    }
    // The game time of a trace line.
    static double timeOf(const std::string& line) { return std::stod(line.substr(line.find(' ') + 1)); }

    static inline XServer* server_ = nullptr;
    TempDir dir_;
    std::map<std::string, std::string> env_;
    fs::path trace_;
    std::unique_ptr<Child> game_;
    unsigned long window_ = 0;
};

}  // namespace window_support
