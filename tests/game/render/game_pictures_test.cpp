// The game's own scene drawn by the offscreen backend at a phone's size
// (9:16), a large phone's, a 16:9 window's and a tall phone's (9:20): the menu's buttons and the HUD's number
// inside their layout rectangles, the figure where the camera's projection of
// its position says, the path's tiles on screen, and the curved world bending
// far tiles while the figure's surroundings stay put.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/assets.h"
#include "engine/runtime/engine.h"
#include "engine/physics/physics.h"
#include "engine/platform/offscreen_backend.h"
#include "engine/render/scene_renderer.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "support/frame_pictures.h"
#include "support/offscreen_game.h"
#include "setup/game_setup.h"
#include "world/CurveController.h"

namespace {

namespace fs = std::filesystem;

struct Size {
    int width, height;
};

class GamePictures : public pictures::OffscreenGame<::testing::TestWithParam<Size>> {
protected:
    void SetUp() override {
        openBackend(GetParam().width, GetParam().height);
        if (HasFatalFailure()) return;
        startGame();
    }

    engine::GameObject* find(const std::string& name) { return engine_->scene().findObject(name); }
    engine::ScreenRect rectOf(const engine::GameObject& o) {
        const auto r = engine::screenRect(o, width(), height());
        EXPECT_TRUE(r.has_value()) << o.name();
        return r.value_or(engine::ScreenRect{});
    }
    void play() {
        engine::GameObject* button = find("PlayButton");
        ASSERT_NE(button, nullptr);
        button->getComponent<engine::Button>()->click();
    }
    float width() const { return static_cast<float>(GetParam().width); }
    float height() const { return static_cast<float>(GetParam().height); }
    const engine::View& view() { return *engine_->renderer()->lastView(); }
    // Where a world point is drawn: bent by the material's offset, projected.
    engine::Vec2 drawnAt(engine::Vec3 world, engine::Vec2 offset = {}) {
        const auto p = view().toScreen(view().bend.apply(world, offset), width(), height());
        EXPECT_TRUE(p.has_value());
        return p.value_or(engine::Vec2{-1e6f, -1e6f});
    }
    // Where the figure is drawn this frame: eased between its last two steps.
    engine::Vec3 figurePosition(engine::GameObject& figure) {
        const auto* body = figure.getComponent<engine::Rigidbody>();
        const engine::Vec3 now = figure.position();
        if (!body || !body->hasPreviousPosition) return now;
        return body->previousPosition + (now - body->previousPosition) * engine_->physicsStepFraction();
    }
    void setOffsetEverywhere(engine::Vec2 offset) {
        for (const auto& [name, material] : engine_->assets().materials())
            if (material->vector("_QOffset")) material->setVector("_QOffset", {offset.x, offset.y, 0, 0});
    }

};

TEST_P(GamePictures, TheMenusButtonsAreDrawnInsideTheirRectanglesAndInsideTheWindow) {
    frames(5);
    pictures::withoutFocusLook(*backend_, *engine_);
    int checked = 0;
    for (const char* name : {"PlayButton", "SoundButton", "StoreButton", "WebButton", "NextButton", "PreButton"}) {
        engine::GameObject* o = find(name);
        ASSERT_NE(o, nullptr) << name;
        if (!o->activeInHierarchy()) continue;  // the arrows show only where another level can be chosen
        SCOPED_TRACE(name);
        const engine::ScreenRect r = rectOf(*o);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.width, width());
        EXPECT_LE(r.y + r.height, height());
        const pictures::Region drawn = pictures::pixelsOf(*backend_, *engine_, *o);
        EXPECT_TRUE(drawn.inside(r, 1.5f))
            << drawn.minX << "," << drawn.minY << " .. " << drawn.maxX << "," << drawn.maxY << " vs " << r.x << ","
            << r.y << " " << r.width << "x" << r.height;
        // Round buttons cover about 3/4 of their square, wide ones more.
        EXPECT_GT(drawn.count, 0.5 * r.width * r.height);
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

TEST_P(GamePictures, TheHudsPathsLeftNumberIsDrawnInsideItsRectangle) {
    frames(3);
    play();
    frames(20);
    engine::GameObject* number = find("PathLeft");
    ASSERT_NE(number, nullptr);
    ASSERT_TRUE(number->activeInHierarchy());
    const std::string text = number->getComponent<engine::Text>()->text;
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find_first_of("0123456789"), std::string::npos) << text;
    const engine::ScreenRect r = rectOf(*number);
    const pictures::Region drawn = pictures::pixelsOf(*backend_, *engine_, *number);
    EXPECT_TRUE(drawn.inside(r, 1.5f));
    // A number drawn large enough to read: at least a third of the box tall.
    EXPECT_GT(drawn.maxY - drawn.minY + 1, r.height / 3);
    // The menu has gone: its play button draws nothing now.
    EXPECT_EQ(pictures::pixelsOf(*backend_, *engine_, *find("PlayButton")).count, 0);
}

TEST_P(GamePictures, TheFigureIsDrawnWhereTheCamerasProjectionOfItsPositionSays) {
    frames(3);
    play();
    // Held still for a second, then running along the path (in view of the
    // camera as it starts: the camera follows forward only).
    float lastX = 0;
    for (int sample = 0; sample < 3; ++sample) {
        frames(sample == 0 ? 62 : 7);
        SCOPED_TRACE(engine_->frame());
        engine::GameObject* figure = find("Player");
        ASSERT_NE(figure, nullptr);
        if (sample > 0) {
            EXPECT_LT(figure->position().x, lastX - 0.5f) << "the figure should be running";
        }
        lastX = figure->position().x;
        const pictures::Region drawn = pictures::pixelsOf(*backend_, *engine_, *figure);
        const engine::Vec2 expected = drawnAt(figurePosition(*figure));
        ASSERT_GT(drawn.count, 30);
        const double tolerance = 0.012 * std::min(width(), height()) + 2;
        EXPECT_NEAR(drawn.centreX, expected.x, tolerance);
        EXPECT_NEAR(drawn.centreY, expected.y, tolerance);
    }
}

TEST_P(GamePictures, TheTilesOfThePathAreDrawnWhereTheyLie) {
    frames(3);
    play();
    frames(40);
    int seen = 0;
    engine_->scene().forEachObject([&](engine::GameObject& tile) {
        if (seen >= 6 || !tile.findComponentOfClass("Platform") || !tile.activeInHierarchy()) return;
        engine::GameObject* floor = tile.findChild("Floor");
        if (!floor) return;
        const engine::Vec2 at = drawnAt(floor->position());
        if (at.x < 10 || at.y < 10 || at.x > width() - 10 || at.y > height() - 10) return;  // off screen
        SCOPED_TRACE(tile.name() + " " + std::to_string(tile.id()));
        const pictures::Region drawn = pictures::pixelsOf(*backend_, *engine_, *floor);
        ASSERT_GT(drawn.count, 20);
        EXPECT_GE(at.x, drawn.minX - 1);
        EXPECT_LE(at.x, drawn.maxX + 1);
        EXPECT_GE(at.y, drawn.minY - 1);
        EXPECT_LE(at.y, drawn.maxY + 1);
        ++seen;
    });
    EXPECT_GE(seen, 4);
}

TEST_P(GamePictures, ALargeOffsetBendsFarTilesButNotTheFiguresSurroundings) {
    frames(60);  // the first path is laid far ahead
    auto* curve = static_cast<CurveController*>(engine_->scene().findFirstOfClass("CurveController"));
    ASSERT_NE(curve, nullptr);
    curve->isDead = true;  // the bend holds where the test puts it
    engine::GameObject* figure = find("Player");
    ASSERT_NE(figure, nullptr);
    // The menu's widgets would hide the comparison: only the world is drawn.
    find("Canvas")->setActiveSilently(false);

    setOffsetEverywhere({0, 0});
    const pictures::Frame straight = pictures::drawNow(*backend_, *engine_);
    const engine::Vec2 offset{25, -10};
    setOffsetEverywhere(offset);
    const pictures::Frame bent = pictures::drawNow(*backend_, *engine_);

    const engine::Vec2 at = drawnAt(figurePosition(*figure));
    const float radius = 0.06f * std::min(width(), height());
    int near = 0, nearChanged = 0, far = 0, farChanged = 0;
    for (int y = 0; y < straight.height; ++y)
        for (int x = 0; x < straight.width; ++x) {
            const std::uint8_t* p = straight.at(x, y);
            const std::uint8_t* q = bent.at(x, y);
            const bool changed = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
            if (std::hypot(static_cast<float>(x) - at.x, static_cast<float>(y) - at.y) < radius) {
                ++near;
                nearChanged += changed;
            } else if (static_cast<float>(y) < at.y - 3 * radius) {  // further up the path than the figure
                ++far;
                farChanged += changed;
            }
        }
    ASSERT_GT(near, 0);
    EXPECT_LT(nearChanged, near / 50) << "the figure's surroundings moved";
    EXPECT_GT(farChanged, far / 50) << "far tiles did not move";
    // The figure itself is drawn with the same bend: where it was.
    EXPECT_NEAR(drawnAt(figurePosition(*figure), offset).x, at.x, 1.0);
}

// Every material that can take the bend gets it: the figure in any of its
// looks, the pickups, the effects, the walls and the door bend with the path.
TEST(CurvedWorld, EveryMaterialWithAnOffsetIsInTheBendsList) {
    const fs::path dir = fs::temp_directory_path() / ("zigzag_bend_list_" + std::to_string(::getpid()));
    std::ostringstream log;
    engine::Engine e(engine::EngineDesc{.assetDir = ZIGZAG_ASSET_DIR, .dataDir = dir, .out = &log, .err = &log});
    registerGameComponents(e.registry());
    initializeGame(e);
    ASSERT_TRUE(e.loadSceneFile(fs::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").ok());
    e.startScene();
    auto* curve = static_cast<CurveController*>(e.scene().findFirstOfClass("CurveController"));
    ASSERT_NE(curve, nullptr);
    int bendable = 0;
    for (const auto& [name, material] : e.assets().materials()) {
        if (!material->vector("_QOffset")) continue;
        ++bendable;
        EXPECT_NE(std::find(curve->mat.begin(), curve->mat.end(), material.get()), curve->mat.end()) << name;
    }
    EXPECT_GE(bendable, 8);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GamePictures,
                         ::testing::Values(Size{360, 640}, Size{1080, 1920}, Size{1280, 720}, Size{432, 960}),
                         [](const auto& p) {
                             return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

}  // namespace
