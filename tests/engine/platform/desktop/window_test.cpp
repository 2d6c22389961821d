// The game in a real window on an X server of the test's own: real clicks and
// keys (xdotool) reach the play button and turn the figure, losing focus
// pauses game time, and closing the window ends the run like `quit`.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/runtime/engine.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "support/focus_ring.h"
#include "support/game_window.h"

namespace {

using namespace window_support;
using namespace std::chrono_literals;

constexpr int kWidth = kWindowWidth, kHeight = kWindowHeight;

// Where the menu's play button is, and a point with no widget once the run
// plays: read from the game's own scene at the window's size.
struct Targets {
    Point play, free;
    engine::ScreenRect playRect, soundRect;  // in the menu
    Point menuFree;                          // no widget there in the menu
};

Targets findTargets(int windowWidth = kWidth, int windowHeight = kHeight) {
    const auto width = static_cast<float>(windowWidth), height = static_cast<float>(windowHeight);
    GameScene game;
    engine::Engine& e = game.engine();
    Targets t;
    const engine::GameObject* play = e.scene().findObject("PlayButton");
    EXPECT_TRUE(play);
    if (!play) return t;
    const auto rect = engine::screenRect(*play, width, height);
    EXPECT_TRUE(rect);
    if (!rect) return t;
    t.play = centreOf(*rect);
    t.playRect = *rect;
    if (const engine::GameObject* sound = e.scene().findObject("SoundButton"))
        if (auto r = engine::screenRect(*sound, width, height)) t.soundRect = *r;
    for (Point p : {Point{20, 320}, Point{340, 320}, Point{20, 200}, Point{340, 200}}) {
        if (!engine::widgetAt(e.scene(), static_cast<float>(p.x), static_cast<float>(p.y), width, height)) {
            t.menuFree = p;
            break;
        }
    }
    engine::Button* button =
        engine::widgetAt(e.scene(), static_cast<float>(t.play.x), static_cast<float>(t.play.y), width, height);
    EXPECT_TRUE(button) << "the play button is hit at its centre";
    if (button) button->click();
    e.runFrame();
    for (Point p : {Point{20, 320}, Point{180, 320}, Point{340, 480}, Point{180, 600}}) {
        if (!engine::widgetAt(e.scene(), static_cast<float>(p.x), static_cast<float>(p.y), width, height)) {
            t.free = p;
            break;
        }
    }
    return t;
}

// An RGB picture read from a binary PPM (what ImageMagick's `import` writes).
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::array<int, 3> at(int x, int y) const {
        const auto i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // Mean colour of a rectangle.
    std::array<double, 3> mean(int x0, int y0, int x1, int y1) const {
        std::array<double, 3> sum{};
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n)
                for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += at(x, y)[static_cast<std::size_t>(c)];
        for (double& v : sum) v /= n;
        return sum;
    }
};

std::optional<Picture> readPpm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255 || p.width <= 0 || p.height <= 0) return std::nullopt;
    p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    if (!in) return std::nullopt;
    return p;
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

class RealWindow : public GameWindow {
protected:
    // What the X server shows of the window (no window manager: it sits at 0,0).
    std::optional<Picture> screen(const std::string& name);
    void writeScript(const std::string& text) { std::ofstream(dir_.path() / "script.txt") << text; }
};

TEST_F(RealWindow, ClicksAndKeysReachTheGame) {
    const Targets targets = findTargets();
    // The figure takes taps from one second of game time on, which may be
    // more than a second of real time away: a mark in the trace says when.
    writeScript("1.2 call SoundManager PlaySfx Click\n");
    startGame({"--script", (dir_.path() / "script.txt").string()});
    ASSERT_TRUE(waitFor("sound Click"));
    click(targets.play);
    ASSERT_TRUE(waitFor("event RunPlayerGraphics")) << "the click did not reach the play button";
    EXPECT_TRUE(traced("sound Turn").empty()) << "a click on a button is no tap";

    ASSERT_EQ(xdotool({"key", "space"}), 0);
    EXPECT_TRUE(waitFor("sound Turn", 1)) << "the space key did not turn the figure";
    click(targets.free);
    EXPECT_TRUE(waitFor("sound Turn", 2)) << "a click off the widgets did not turn the figure";
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(waitFor("reload")) << "escape while playing restarts the run";
}

// The built-in player in a window plays as it does headless; closing the
// window mid-run ends it like `quit`, with what it stored on disk.
TEST_F(RealWindow, ClosingTheWindowEndsTheRunWithTheSettingsWritten) {
    writeScript("0.2 call Coins_Save AddCoins 25\n");
    startGame({"--autoplay", "--script", (dir_.path() / "script.txt").string()});
    ASSERT_TRUE(waitFor("event RunPlayerGraphics")) << "the built-in player did not start a run";
    ASSERT_TRUE(waitFor("setting Coins 25"));
    ASSERT_TRUE(closeWindow(server_->display(), window_));
    const auto status = game_->wait(10s);
    ASSERT_TRUE(status) << "closing the window did not end the run";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(traced("quit").size(), 1u);
    std::ifstream file(dir_.path() / "data" / "settings.json");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("\"Coins\": 25"), std::string::npos) << "settings.json holds " << text.str();
}

TEST_F(RealWindow, LosingFocusPausesGameTime) {
    startGame();
    const std::string w = std::to_string(window_);
    ASSERT_EQ(xdotool({"windowfocus", w}), 0);
    std::this_thread::sleep_for(200ms);
    xdotool({"windowfocus", "0"});  // focus to nothing; xdotool reports that as its own error
    ASSERT_TRUE(waitFor("log zigzag: paused"));
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(xdotool({"windowfocus", w}), 0);
    ASSERT_TRUE(waitFor("log zigzag: resumed"));
    ASSERT_TRUE(waitUntil([&] { return readLines(trace_).size() > 0 && timeOf(readLines(trace_).back()) > 0; }, 5s));
    const double pausedAt = timeOf(traced("log zigzag: paused").front());
    const double resumedAt = timeOf(traced("log zigzag: resumed").front());
    EXPECT_LT(resumedAt - pausedAt, 0.1) << "0.7 s away from the window count as game time";
    ASSERT_TRUE(closeWindow(server_->display(), window_));
    EXPECT_EQ(game_->wait(10s), std::optional<int>(0));
}

std::optional<Picture> RealWindow::screen(const std::string& name) {
    const fs::path shot = dir_.path() / (name + ".ppm");
    std::string out;
    EXPECT_EQ(runTool({"import", "-window", "root", "-crop", "360x640+0+0", "+repage", "-depth", "8", shot.string()},
                      env_, &out),
              0)
        << out;
    return readPpm(shot);
}

// How much of a rectangle changed between two pictures: the share of its
// pixels whose colour moved by more than a little.
double changed(const Picture& a, const Picture& b, const engine::ScreenRect& r) {
    int n = 0, moved = 0;
    for (int y = static_cast<int>(r.y) + 2; y < static_cast<int>(r.y + r.height) - 2; ++y)
        for (int x = static_cast<int>(r.x) + 2; x < static_cast<int>(r.x + r.width) - 2; ++x, ++n) {
            const auto p = a.at(x, y), q = b.at(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24) ++moved;
        }
    return n ? static_cast<double>(moved) / n : 0;
}

// The middle of a round button's rectangle, which the button itself covers:
// its corners show the world behind, which the bend moves by itself.
engine::ScreenRect faceOf(const engine::ScreenRect& r) {
    constexpr float kInside = 0.6f;  // well within the inscribed square (0.707)
    return {r.x + r.width * (1 - kInside) / 2, r.y + r.height * (1 - kInside) / 2, r.width * kInside,
            r.height * kInside};
}

// The window is resizable: after a resize to landscape the layout follows and
// a click lands on the play button where it now is.
TEST_F(RealWindow, AResizedWindowIsLaidOutAndClickedAtItsNewSize) {
    const Targets portrait = findTargets();
    const Targets landscape = findTargets(640, 360);
    startGame();
    ASSERT_EQ(xdotool({"windowsize", std::to_string(window_), "640", "360"}), 0);
    std::string geometry;
    ASSERT_TRUE(waitUntil(
        [&] {
            xdotool({"getwindowgeometry", std::to_string(window_)}, &geometry);
            return geometry.find("640x360") != std::string::npos;
        },
        5s))
        << geometry;
    std::this_thread::sleep_for(1200ms);  // the figure takes taps from one second on
    // Where the portrait layout had the button, the landscape one has none.
    ASSERT_NE(portrait.play.x, landscape.play.x);
    click(landscape.play);
    EXPECT_TRUE(waitFor("event RunPlayerGraphics")) << "the click at the new layout missed the play button";
    ASSERT_TRUE(closeWindow(server_->display(), window_));
    EXPECT_EQ(game_->wait(10s), std::optional<int>(0));
}

// Buttons look hovered under the real pointer and pressed while it holds them.
// Nothing here is timed: the game may draw slowly on a busy machine, so the
// screen is read again and again, first until the menu has settled (two reads
// in a row alike), then until the look under the pointer changed; the other
// button must not change meanwhile.
TEST_F(RealWindow, ButtonsLookHoveredAndPressedUnderTheRealPointer) {
    const Targets t = findTargets();
    ASSERT_GT(t.soundRect.width, 0) << "no sound switch in the menu";
    startGame();
    const std::string w = std::to_string(window_);
    auto moveTo = [&](Point p) {
        ASSERT_EQ(xdotool({"mousemove", "--window", w, std::to_string(p.x), std::to_string(p.y)}), 0);
    };
    const engine::ScreenRect playFace = faceOf(t.playRect), soundFace = faceOf(t.soundRect);
    constexpr int kReads = 60;  // reads of the screen before a look counts as never coming
    // Reads until `done` holds for a read; the read, or nothing.
    auto readUntil = [&](const std::string& name, const std::function<bool(const Picture&)>& done) {
        for (int i = 0; i < kReads; ++i) {
            auto shot = screen(name);
            if (!shot) return shot;
            if (done(*shot)) return shot;
        }
        return std::optional<Picture>{};
    };
    // The menu is drawn: the play button's middle differs from the background
    // beside it at the same height (before the first frame both are black).
    auto showsMenu = [&](const Picture& shot) {
        const Point p = t.play;
        return distance(shot.mean(p.x - 20, p.y - 20, p.x + 20, p.y + 20), shot.mean(4, p.y - 20, 24, p.y + 20)) > 40;
    };
    // Reads until the menu is drawn and two reads in a row are alike on both buttons.
    auto settled = [&](const std::string& name) {
        std::optional<Picture> last;
        return readUntil(name, [&](const Picture& shot) {
            const bool alike =
                last && changed(*last, shot, playFace) < 0.02 && changed(*last, shot, soundFace) < 0.02;
            last = shot;
            return alike && showsMenu(shot);
        });
    };

    moveTo(t.menuFree);
    const auto away = settled("away");
    ASSERT_TRUE(away) << "the menu never stops moving by itself: looks cannot be told apart";
    moveTo(t.play);
    const auto over = readUntil("over", [&](const Picture& shot) { return changed(*away, shot, playFace) > 0.08; });
    ASSERT_TRUE(over) << "the play button does not look hovered";
    EXPECT_LT(changed(*away, *over, soundFace), 0.02) << "a button away from the pointer changed";

    const Point sound{static_cast<int>(t.soundRect.x + t.soundRect.width / 2),
                      static_cast<int>(t.soundRect.y + t.soundRect.height / 2)};
    moveTo(sound);
    const auto hovered = settled("hovered");
    ASSERT_TRUE(hovered) << "the menu never settles with the pointer on the sound switch";
    ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
    const auto held =
        readUntil("held", [&](const Picture& shot) { return changed(*hovered, shot, soundFace) > 0.08; });
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    ASSERT_TRUE(held) << "the held sound switch does not look pressed";
    EXPECT_LT(changed(*hovered, *held, playFace), 0.02) << "the play button changed while the sound switch was held";
    const auto released =
        readUntil("released", [&](const Picture& shot) { return changed(*held, shot, soundFace) > 0.08; });
    EXPECT_TRUE(released) << "the sound switch still looks pressed after the release";
    EXPECT_EQ(traced("event RunPlayerGraphics").size(), 0u) << "hovering clicked the play button";
}

// What the X server shows of the window (no window manager: it sits at 0,0).
TEST_F(RealWindow, AScreenshotOfTheWindowShowsTheGame) {
    const Targets targets = findTargets();
    const fs::path own = dir_.path() / "game.png";
    startGame({"--screenshot", own.string()});
    std::this_thread::sleep_for(800ms);  // a good many frames drawn
    const fs::path shot = dir_.path() / "window.ppm";
    std::string out;
    ASSERT_EQ(runTool({"import", "-window", "root", "-crop", "360x640+0+0", "+repage", "-depth", "8", shot.string()},
                      env_, &out),
              0)
        << out;
    const auto picture = readPpm(shot);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, kWidth);
    ASSERT_EQ(picture->height, kHeight);
    // A background from top to bottom, not a cleared or empty window.
    const auto top = picture->mean(0, 0, kWidth, 8), bottom = picture->mean(0, kHeight - 8, kWidth, kHeight);
    EXPECT_GT(distance(top, bottom), 30) << "no background gradient: the window shows no game";
    // The play button is drawn where the layout puts it: its middle differs
    // from the background beside it at the same height.
    const Point p = targets.play;
    const auto button = picture->mean(p.x - 20, p.y - 20, p.x + 20, p.y + 20);
    const auto beside = picture->mean(4, p.y - 20, 24, p.y + 20);
    EXPECT_GT(distance(button, beside), 40) << "nothing drawn at the play button's place";
    ASSERT_TRUE(closeWindow(server_->display(), window_));
    EXPECT_EQ(game_->wait(10s), std::optional<int>(0));

    // The game's own --screenshot of its last frame shows what the screen showed.
    const fs::path ownPpm = dir_.path() / "game.ppm";
    ASSERT_EQ(runTool({"convert", own.string(), "-depth", "8", ownPpm.string()}, {}, &out), 0) << out;
    const auto mine = readPpm(ownPpm);
    ASSERT_TRUE(mine);
    ASSERT_EQ(mine->width, kWidth);
    ASSERT_EQ(mine->height, kHeight);
    double differing = 0;
    for (int y = 0; y < kHeight; y += 4)
        for (int x = 0; x < kWidth; x += 4) {
            const auto a = picture->at(x, y), b = mine->at(x, y);
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24) ++differing;
        }
    EXPECT_LT(differing / ((kWidth / 4) * (kHeight / 4)), 0.1) << "the game's screenshot is not what the window showed";
}

// Keys walk the menu in the real window: the focus is not drawn at start (a
// touch or mouse player never sees it), the first arrow shows it and moves
// it (read off the screen: the ring around the button), a click hides it,
// Enter starts the run on Play and is no tap, and in the run a key turns the
// figure again. Nothing is timed: the screen is read until it shows what is
// awaited.
TEST_F(RealWindow, ArrowKeysMoveTheFocusAndEnterStartsTheRun) {
    const Targets t = findTargets();
    std::map<std::string, engine::ScreenRect> rects;
    {
        GameScene game;
        for (const char* name : {"PlayButton", "LeaderboardButton"}) {
            const engine::GameObject* o = game.engine().scene().findObject(name);
            ASSERT_TRUE(o) << name;
            const auto r = engine::screenRect(*o, kWidth, kHeight);
            ASSERT_TRUE(r) << name;
            rects[name] = *r;
        }
    }
    // A mark in the trace once the figure takes taps (from one second on), so
    // that a tap would show.
    writeScript("1.2 call SoundManager PlaySfx Click\n");
    startGame({"--script", (dir_.path() / "script.txt").string()});
    // The buttons with the ring around them on a read of the screen that
    // shows the menu (before the first frame the window is black), or
    // "unread" when none does.
    auto ringed = [&](const std::string& label) -> std::string {
        for (int i = 0; i < 60; ++i) {
            const auto shot = screen(label);
            if (!shot) return "unread";
            const Point p = t.play;
            if (distance(shot->mean(p.x - 20, p.y - 20, p.x + 20, p.y + 20), shot->mean(4, p.y - 20, 24, p.y + 20)) <=
                40)
                continue;
            auto at = [&](int x, int y) {
                const auto px = shot->at(x, y);
                return std::array<int, 3>{px[0], px[1], px[2]};
            };
            std::string found;
            for (const auto& [name, rect] : rects)
                if (pictures::focusRingAround(at, rect, kWidth, kHeight)) found += (found.empty() ? "" : " ") + name;
            return found;
        }
        return "unread";
    };
    // Reads the screen until the ring is around `name` alone ("" for nowhere).
    auto focusComesTo = [&](const std::string& name) {
        for (int i = 0; i < 60; ++i)
            if (ringed("focus") == name) return true;
        return false;
    };
    ASSERT_TRUE(waitFor("sound Click"));  // over a second of menu frames drawn
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ringed("start"), "") << "the focus is drawn before any key was pressed";
    ASSERT_EQ(xdotool({"key", "Down"}), 0);
    EXPECT_TRUE(focusComesTo("LeaderboardButton")) << "the down arrow did not show the focus on the next row";
    ASSERT_EQ(xdotool({"key", "Up"}), 0);
    EXPECT_TRUE(focusComesTo("PlayButton")) << "the up arrow did not bring the focus back";
    EXPECT_TRUE(traced("event RunPlayerGraphics").empty()) << "a move of the focus pressed a button";
    click(t.menuFree);
    EXPECT_TRUE(focusComesTo("")) << "a click did not hide the focus";
    EXPECT_TRUE(traced("event RunPlayerGraphics").empty()) << "the click off the buttons pressed one";

    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(waitFor("event RunPlayerGraphics")) << "Enter did not press Play";
    EXPECT_TRUE(traced("sound Turn").empty()) << "the Enter that pressed Play turned the figure";
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    EXPECT_TRUE(waitFor("sound Turn", 1)) << "in the run Enter is a tap again";
    ASSERT_EQ(xdotool({"key", "Left"}), 0);
    EXPECT_TRUE(waitFor("sound Turn", 2)) << "in the run an arrow is a tap again";
    ASSERT_TRUE(closeWindow(server_->display(), window_));
    EXPECT_EQ(game_->wait(10s), std::optional<int>(0));
}

}  // namespace
