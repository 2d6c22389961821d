// The game's own scene read as pixels at the screen shapes a phone player
// holds (360x800, 390x844, 1080x1920) and a desktop window (1280x720): the
// HUD's numbers tall enough and in enough contrast with what lies behind
// them, nothing to press inside the banner's strip, and the screens that end
// a run (the win over the HUD, the outcome in the reloaded menu).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/assets.h"
#include "engine/platform/offscreen_backend.h"
#include "engine/runtime/engine.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "support/frame_pictures.h"
#include "support/offscreen_game.h"
#include "run/GameManager.h"
#include "run/GlobalValue.h"
#include "setup/game_setup.h"

namespace {

namespace fs = std::filesystem;

struct Size {
    int width, height;
};

class ReadablePictures : public pictures::OffscreenGame<::testing::TestWithParam<Size>> {
protected:
    void SetUp() override {
        GlobalValue::ResetForTests();
        openBackend(GetParam().width, GetParam().height);
        if (HasFatalFailure()) return;
        startGame();
    }
    void TearDown() override {
        OffscreenGame::TearDown();
        GlobalValue::ResetForTests();
    }
    engine::GameObject& object(const std::string& name) {
        engine::GameObject* o = engine_->scene().findObject(name);
        EXPECT_NE(o, nullptr) << name;
        if (!o) throw std::runtime_error("no " + name);
        return *o;
    }
    void click(const std::string& name) { object(name).getComponent<engine::Button>()->click(); }
    std::string textOf(const std::string& name) { return object(name).getComponent<engine::Text>()->text; }
    float width() const { return static_cast<float>(GetParam().width); }
    float height() const { return static_cast<float>(GetParam().height); }
    engine::ScreenRect rectOf(const engine::GameObject& o) {
        return engine::screenRect(o, width(), height()).value_or(engine::ScreenRect{});
    }
    // 24 pixels at 360x800, as many more as the interface is scaled up here.
    float tallEnough() const {
        return 24.0f * engine::layoutScale(width(), height()) / engine::layoutScale(360, 800);
    }

    using Ink = pictures::Ink;
    Ink inkOf(engine::GameObject& text) {
        engine::Text* line = text.getComponent<engine::Text>();
        EXPECT_NE(line, nullptr) << text.name();
        return line ? pictures::inkOf(*backend_, *engine_, *line) : Ink{};
    }

    // Every active button inside `root` is drawn clear of the banner's strip.
    void expectButtonsClearOf(const engine::ScreenRect& banner, engine::GameObject& root) {
        int checked = 0;
        std::vector<engine::GameObject*> all{&root};
        for (std::size_t i = 0; i < all.size(); ++i)
            for (const auto& child : all[i]->children()) all.push_back(child.get());
        for (engine::GameObject* each : all) {
            engine::GameObject& o = *each;
            if (!o.activeInHierarchy() || !o.getComponent<engine::Button>() || !o.getComponent<engine::Layout>())
                continue;
            SCOPED_TRACE(o.name());
            const pictures::Region drawn = pictures::pixelsOf(*backend_, *engine_, o);
            ASSERT_GT(drawn.count, 0);
            EXPECT_LT(static_cast<float>(drawn.maxY + 1), banner.y + 0.5f)
                << "drawn down to row " << drawn.maxY << ", the banner starts at " << banner.y;
            ++checked;
        }
        EXPECT_GE(checked, 4);
    }

};

TEST_P(ReadablePictures, TheHudsNumbersAreTallAndStandOutFromSkyAndTiles) {
    frames(3);
    click("PlayButton");
    // Long enough for the figure to run over the path: tiles lie behind the HUD
    // at some shapes, sky at others.
    for (int step = 0; step < 3; ++step) {
        frames(40);
        for (const char* name : {"PathLeft", "CoinsAmount", "DiamondsAmount"}) {
            SCOPED_TRACE(std::string(name) + " after " + std::to_string((step + 1) * 40) + " frames");
            const Ink ink = inkOf(object(name));
            EXPECT_GE(static_cast<float>(ink.height), tallEnough());
            EXPECT_GE(ink.contrast, 4.5);
        }
    }
    // Each number has its icon beside it, drawn inside the number's backing.
    for (const char* box : {"PathsBox", "CoinsBox", "DiamondsBox"}) {
        engine::GameObject& icon = object(std::string(box) + "Icon");
        const pictures::Region drawn = pictures::pixelsOf(*backend_, *engine_, icon);
        EXPECT_GT(drawn.count, 0) << box;
        EXPECT_TRUE(drawn.inside(rectOf(object(box)), 1.5f)) << box;
    }
}

TEST_P(ReadablePictures, NothingToPressLiesInTheBannersStrip) {
    frames(30);
    // The strip the banner takes while the menu and the store are up: its
    // template's own layout on this window's canvas.
    auto banner = engine_->assets().findTemplate("AdBanner");
    ASSERT_TRUE(banner.ok()) << banner.error();
    const engine::Layout* layout = (*banner)->root->getComponent<engine::Layout>();
    ASSERT_NE(layout, nullptr);
    const engine::ScreenRect strip = engine::placeInParent(*layout, engine::canvasRect(width(), height()),
                                                           engine::layoutScale(width(), height()));
    EXPECT_NEAR(strip.y + strip.height, height(), 1.0f);
    EXPECT_GT(strip.height, 0.05f * height() * 0.5f);
    {
        SCOPED_TRACE("menu");
        expectButtonsClearOf(strip, object("StartMenu"));
    }
    // The store as its machine shows it (no machines run here), with the
    // diamond offer that a ready rewarded ad brings.
    object("StartMenu").setActive(false);
    object("CharacterMenu").setActive(true);
    object("DiamondOffer").setActive(true);
    frames(2);
    SCOPED_TRACE("store");
    expectButtonsClearOf(strip, object("CharacterMenu"));
}

// Every line of the menu and of the store, as each first shows, is drawn at
// least 12 pixels tall at 360x800 and 4.5:1 against what lies behind it.
TEST_P(ReadablePictures, EveryLineOfTheMenuAndTheStoreIsLargeEnoughAndStandsOut) {
    const float twelve = tallEnough() / 2;
    const auto expectReadable = [&](engine::GameObject& root) {
        int checked = 0;
        std::vector<engine::GameObject*> all{&root};
        for (std::size_t i = 0; i < all.size(); ++i)
            for (const auto& child : all[i]->children()) all.push_back(child.get());
        for (engine::GameObject* o : all) {
            engine::Text* text = o->getComponent<engine::Text>();
            if (!text || text->text.empty() || !o->activeInHierarchy()) continue;
            SCOPED_TRACE(o->name() + " \"" + text->text + "\"");
            const Ink ink = inkOf(*o);
            EXPECT_GE(static_cast<float>(ink.height), twelve);
            EXPECT_GE(ink.contrast, 4.5);
            ++checked;
        }
        EXPECT_GE(checked, 6);
    };
    frames(30);
    pictures::withoutFocusLook(*backend_, *engine_);
    {
        SCOPED_TRACE("menu");
        expectReadable(object("StartMenu"));
    }
    object("StartMenu").setActive(false);
    object("CharacterMenu").setActive(true);
    object("DiamondOffer").setActive(true);
    frames(2);
    pictures::withoutFocusLook(*backend_, *engine_);
    SCOPED_TRACE("store");
    expectReadable(object("CharacterMenu"));
}

TEST_P(ReadablePictures, AWinIsToldOverTheHudAndAgainInTheMenuThatOffersTheNextLevel) {
    frames(3);
    click("PlayButton");
    frames(5);
    const std::int32_t level = GlobalValue::levelPlaying;
    GameManager::instance.get()->GameSuccess();
    frames(2);
    ASSERT_TRUE(object("LevelComplete").activeInHierarchy());
    EXPECT_EQ(textOf("LevelCompleteText"), "Level " + std::to_string(level) + " complete");
    const Ink told = inkOf(object("LevelCompleteText"));
    EXPECT_GE(static_cast<float>(told.height), tallEnough());
    EXPECT_GE(told.contrast, 4.5);
    // The reload comes 1.5 s after the door, as before.
    frames(100);
    ASSERT_TRUE(object("RunResult").activeInHierarchy());
    EXPECT_EQ(textOf("ResultLine"), "Level " + std::to_string(level) + " complete");
    EXPECT_EQ(textOf("Level"), "Level " + std::to_string(level + 1));
    const Ink menu = inkOf(object("ResultLine"));
    EXPECT_GE(menu.contrast, 4.5);
    EXPECT_TRUE(pictures::pixelsOf(*backend_, *engine_, object("RunResult")).inside(rectOf(object("RunResult")), 1.5f));
    // One tap on Play starts the next level, and the outcome gives way.
    click("PlayButton");
    frames(2);
    EXPECT_EQ(GameManager::CurrentState(), GameState::Playing);
    EXPECT_FALSE(object("RunResult").activeInHierarchy());
}

TEST_P(ReadablePictures, ALossIsToldInTheReloadedMenuWithThePathsPassedAndTheBest) {
    frames(3);
    click("PlayButton");
    frames(5);
    GlobalValue::levelPlayingPathLeft = GlobalValue::levelPlaying;  // no marked turn passed yet
    GameManager::instance.get()->GameOver();
    frames(3);
    ASSERT_TRUE(object("RunResult").activeInHierarchy());
    EXPECT_EQ(textOf("ResultLine"), "Fell at level 1");
    EXPECT_EQ(textOf("ResultDetail"), "0 of 1 path, best: level 1");
    for (const char* line : {"ResultLine", "ResultDetail"}) {
        const Ink ink = inkOf(object(line));
        EXPECT_GE(ink.contrast, 4.5) << line;
        EXPECT_GT(ink.height, 0) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReadablePictures,
                         ::testing::Values(Size{360, 800}, Size{390, 844}, Size{1080, 1920}, Size{1280, 720}),
                         [](const auto& shape) {
                             return std::to_string(shape.param.width) + "x" + std::to_string(shape.param.height);
                         });

}  // namespace
