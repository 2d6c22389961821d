// The camera keeps the figure's tile in view: untouched inside its frame (the
// camera is then exactly CameraFollow's), eased sideways or back near the
// frame's edge, never closer to an edge than its margin; and a built-in
// player's run at a tall phone's and a desktop window's shape, sampled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/runtime/engine.h"
#include "engine/render/view.h"
#include "player_test_support.h"
#include "run/Autoplay.h"
#include "run/CameraFrame.h"
#include "run/GlobalValue.h"
#include "run/PlayerController.h"
#include "setup/game_setup.h"

namespace {

using player_test::World;

const char* kScene = R"([
  { "name": "GameManager", "components": [ { "class": "GameManager" } ] },
  { "name": "Player", "template": "Player", "position": [0, 0.5, 0] },
  { "name": "MainCamera", "template": "MainCamera" }
])";

// The figure's tile as the view shows it in a picture of width x height
// pixels: the furthest its corners reach from the centre (in half views), and
// its size over the picture's short side.
struct Framing {
    float reach = 0;     // largest |x| or |y| of the figure and its tile's corners
    float tileSize = 0;  // the smaller of the tile's drawn width and height, over the short side
    bool inFront = true;
};

Framing framing(const engine::View& v, engine::Vec3 figure, float width, float height, float tileReach = 2) {
    Framing f;
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const engine::Vec3 p : {figure, figure + engine::Vec3{tileReach, 0, 0}, figure - engine::Vec3{tileReach, 0, 0},
                                 figure + engine::Vec3{0, 0, tileReach}, figure - engine::Vec3{0, 0, tileReach}}) {
        const auto q = v.toScreen(p, width, height);
        if (!q) {
            f.inFront = false;
            continue;
        }
        f.reach = std::max({f.reach, std::fabs(q->x / width * 2 - 1), std::fabs(q->y / height * 2 - 1)});
        minX = std::min(minX, q->x);
        maxX = std::max(maxX, q->x);
        minY = std::min(minY, q->y);
        maxY = std::max(maxY, q->y);
    }
    f.tileSize = std::min(maxX - minX, maxY - minY) / std::min(width, height);
    return f;
}

// The same for a frame's own view, in view-shaped units.
Framing framing(const CameraFrame& frame, engine::Vec3 figure) {
    return framing(*frame.view(), figure, frame.viewAspect(), 1);
}

TEST(CameraFrame, InsideItsFrameTheCameraIsCameraFollowsAlone) {
    World w(kScene, 1.0 / 60.0);
    engine::GameObject& camera = w.object("MainCamera");
    engine::GameObject& figure = w.object("Player");
    w.frames(1);
    // The figure a little off the centre line: nothing but CameraFollow's forward easing.
    figure.setPosition({1, 0.5f, 40});
    for (int i = 0; i < 30; ++i) {
        const engine::Vec3 before = camera.position();
        w.frames(1);
        EXPECT_FLOAT_EQ(camera.position().x, before.x);
        EXPECT_FLOAT_EQ(camera.position().y, before.y);
        EXPECT_GE(camera.position().z, before.z);
        figure.setPosition({1, 0.5f, 40});
    }
}

TEST(CameraFrame, EasesSidewaysOrBackNearTheEdgeAndKeepsItsMarginAtOnce) {
    struct Case {
        const char* name;
        engine::Vec3 figure;
        bool sideways, back;
    };
    const Case cases[] = {
        {"far to the left", {-30, 0.5f, 0}, true, false},
        {"far to the right", {30, 0.5f, 0}, true, false},
        {"behind the camera's own spot", {0, 0.5f, -60}, false, true},
        {"behind and to the side", {-20, 0.5f, -50}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(kScene, 1.0 / 60.0);
        engine::GameObject& camera = w.object("MainCamera");
        CameraFrame& frame = w.component<CameraFrame>("MainCamera");
        frame.aspect = 9.0f / 20.0f;
        w.frames(1);
        const engine::Vec3 start = camera.position();
        w.object("Player").setPosition(c.figure);
        w.frames(1);
        // At once: the tile no closer to an edge than the margin.
        EXPECT_LE(framing(frame, c.figure).reach, 1 - frame.margin + 1e-3f);
        EXPECT_EQ(camera.position().x != start.x, c.sideways);
        EXPECT_EQ(camera.position().z < start.z, c.back);
        EXPECT_FLOAT_EQ(camera.position().y, start.y) << "never up or down";
        // Then eased on into the frame, and left alone there.
        for (int i = 0; i < 120; ++i) {
            w.object("Player").setPosition(c.figure);
            w.frames(1);
        }
        EXPECT_LE(framing(frame, c.figure).reach, frame.frame + 1e-2f);
        const engine::Vec3 settled = camera.position();
        w.frames(1);
        EXPECT_NEAR(camera.position().x, settled.x, 1e-3f);
    }
}

// A platform that shows a surface of a given shape and nothing else.
class ShapedBackend final : public engine::HeadlessBackend {
public:
    explicit ShapedBackend(engine::SurfaceSize size) : size_(size) {}
    engine::SurfaceSize surfaceSize() const override { return size_; }

private:
    engine::SurfaceSize size_;
};

struct ShapeCase {
    const char* name;
    engine::SurfaceSize size;
};

class CameraFrameSoak : public ::testing::TestWithParam<ShapeCase> {};

// The built-in player wins levels 1 to 6 in one process; every fourth frame
// of the runs the figure's tile lies inside the margin and is large enough to
// aim at.
TEST_P(CameraFrameSoak, TheFiguresTileStaysInViewWithItsMargin) {
    const ShapeCase c = GetParam();
    const auto dir = player_test::freshDir("camera_frame");
    GlobalValue::ResetForTests();
    ShapedBackend backend(c.size);
    std::ostringstream out, err;
    engine::Engine e(engine::EngineDesc{
        .assetDir = ZIGZAG_ASSET_DIR, .dataDir = dir, .seed = 31, .out = &out, .err = &err, .platform = &backend});
    registerGameComponents(e.registry());
    initializeGame(e);
    ASSERT_TRUE(e.loadSceneFile(std::filesystem::path(ZIGZAG_ASSET_DIR) / "scenes" / "game.json").ok());
    installAutoplay(e, AutoplayOptions{6});
    e.startScene();
    float worstReach = 0, smallestTile = 1e9f;
    std::int64_t sampled = 0;
    while (!autoplayFinished() && e.frame() < 200000) {
        e.runFrame();
        if (e.frame() % 4 != 0) continue;
        const CameraFrame* frame = e.scene().findFirst<CameraFrame>();
        const PlayerController* player = e.scene().findFirst<PlayerController>();
        ASSERT_TRUE(frame && player);
        const engine::GameObject& figure = player->gameObject();
        if (!figure.activeInHierarchy() || figure.position().y < 0) continue;  // won: switched off at the door
        const Framing f = framing(*frame->view(), figure.position(), static_cast<float>(c.size.width),
                                  static_cast<float>(c.size.height));
        ASSERT_TRUE(f.inFront) << "frame " << e.frame();
        worstReach = std::max(worstReach, f.reach);
        smallestTile = std::min(smallestTile, f.tileSize);
        ++sampled;
    }
    EXPECT_EQ(Autoplay::LevelsWon(), 6);
    EXPECT_GT(sampled, 1000);
    EXPECT_LE(worstReach, 1 - 0.15f + 1e-3f) << "the margin is 15 % of the half view";
    EXPECT_GE(smallestTile, 0.06f);
    RecordProperty("worst_reach", std::to_string(worstReach));
    RecordProperty("smallest_tile", std::to_string(smallestTile));
    std::printf("%s: furthest reach %.3f of the half view, smallest tile %.1f %% of the short side\n", c.name,
                worstReach, smallestTile * 100);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CameraFrameSoak,
                         ::testing::Values(ShapeCase{"tall phone 9:20", {450, 1000}},
                                           ShapeCase{"desktop 16:9", {1600, 900}}));

}  // namespace
