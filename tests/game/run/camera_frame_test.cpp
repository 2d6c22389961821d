// The run's camera: it fits a square holding the figure and the route ahead
// into the view at every window shape (widening a narrow window's field of
// view), looks ahead of the figure along its heading, eases the look point
// when the heading turns, and places the camera from where the figure is
// drawn; and a built-in player's run at a tall phone's and a desktop window's
// shape, sampled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/physics/physics.h"
#include "engine/render/camera.h"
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


// Holds the figure still where the test puts it (no physics moves it).
void hold(World& w, engine::Vec3 at) {
    engine::GameObject& figure = w.object("Player");
    auto* body = figure.getComponent<engine::Rigidbody>();
    body->isKinematic = true;
    body->useGravity = false;
    body->previousPosition = at;
    figure.setPosition(at);
}

TEST(CameraFrame, FitsTheFramedSquareToEveryShapeAndWidensNarrowViews) {
    const float shapes[] = {9.0f / 20, 9.0f / 16, 3.0f / 4, 16.0f / 9, 21.0f / 9};
    for (const float shape : shapes) {
        SCOPED_TRACE(shape);
        World w(kScene, 1.0 / 60.0);
        CameraFrame& frame = w.component<CameraFrame>("MainCamera");
        frame.aspect = shape;
        hold(w, {3, 0.5f, 7});
        w.frames(2);
        const auto* camera = w.object("MainCamera").getComponent<engine::Camera>();
        const float fov = camera->fieldOfView * engine::kDegToRad;
        const float across = 2 * std::atan(std::tan(fov / 2) * shape) / engine::kDegToRad;
        EXPECT_GE(camera->fieldOfView, frame.fieldOfView - 1e-3f);
        EXPECT_GE(across, std::min(frame.acrossFieldOfView, 2 * std::atan(std::tan(frame.maxFieldOfView *
                                                                                    engine::kDegToRad / 2) *
                                                                           shape) / engine::kDegToRad) -
                              0.01f);
        // The square around the look point: inside the margin, and touching it
        // (the camera stands no further off than it must).
        const float half = frame.lead / (2 * std::sqrt(2.0f)) + frame.tileReach;
        const engine::View v = *frame.view();
        float reach = 0;
        for (const float x : {-half, half})
            for (const float z : {-half, half}) {
                const auto q = v.toScreen(frame.lookPoint() + engine::Vec3{x, 0, z}, 2, 2);
                ASSERT_TRUE(q.has_value());
                reach = std::max({reach, std::fabs(q->x - 1), std::fabs(1 - q->y)});
            }
        EXPECT_LE(reach, 1 - frame.margin + 1e-3f);
        EXPECT_GE(reach, 1 - frame.margin - 0.01f);
        // The camera looks at its look point.
        const auto centre = v.toScreen(frame.lookPoint(), 2, 2);
        ASSERT_TRUE(centre.has_value());
        EXPECT_NEAR(centre->x, 1, 1e-3f);
        EXPECT_NEAR(centre->y, 1, 1e-3f);
    }
}

TEST(CameraFrame, LooksAheadAlongTheHeadingAndEasesRoundWhenItTurns) {
    World w(kScene, 1.0 / 60.0);
    CameraFrame& frame = w.component<CameraFrame>("MainCamera");
    engine::GameObject& camera = w.object("MainCamera");
    engine::Vec3 at{0, 0.5f, 0};
    hold(w, at);
    w.frames(1);
    const auto run = [&](engine::Vec3 step, int n) {
        for (int i = 0; i < n; ++i) {
            const engine::Vec3 before = camera.position();
            at = at + step;
            hold(w, at);
            w.frames(1);
            // Once settled, the camera moves exactly as the figure does.
            if (i > 150) {
                EXPECT_NEAR(camera.position().x - before.x, step.x, 1e-3f);
                EXPECT_NEAR(camera.position().z - before.z, step.z, 1e-3f);
            }
        }
    };
    const float s = 10.0f / 60;
    run({s, 0, s}, 200);  // right and forward
    // With no path laid, the route runs straight on: the look point is half the lead ahead.
    const engine::Vec3 ahead = frame.lookPoint() - at;
    EXPECT_NEAR(ahead.x, frame.lead / 2 / std::sqrt(2.0f), 0.05f);
    EXPECT_NEAR(ahead.z, frame.lead / 2 / std::sqrt(2.0f), 0.05f);
    EXPECT_NEAR(ahead.y, 0, 1e-3f);
    // A turn: the look point swings to the other side, eased, not at once.
    at = at + engine::Vec3{-s, 0, s};
    hold(w, at);
    w.frames(1);
    const engine::Vec3 swung = frame.lookPoint() - at;
    EXPECT_GT(swung.x, 0) << "eased: still on the old side one frame later";
    EXPECT_LT(swung.x, ahead.x);
    run({-s, 0, s}, 200);
    const engine::Vec3 left = frame.lookPoint() - at;
    EXPECT_NEAR(left.x, -frame.lead / 2 / std::sqrt(2.0f), 0.05f);
    EXPECT_NEAR(left.z, frame.lead / 2 / std::sqrt(2.0f), 0.05f);
}

TEST(CameraFrame, FollowsWhereTheFigureIsDrawnNotItsLastStep) {
    World w(kScene, 1.0 / 60.0);
    CameraFrame& frame = w.component<CameraFrame>("MainCamera");
    hold(w, {0, 0.5f, 0});
    w.frames(2);
    const engine::Vec3 still = frame.lookPoint();
    // The last step left the body at (4, 0.5, 4) from (0, 0.5, 0); drawn
    // this frame it is some way between the two, and so is the look point.
    engine::GameObject& figure = w.object("Player");
    auto* body = figure.getComponent<engine::Rigidbody>();
    body->previousPosition = {0, 0.5f, 0};
    body->hasPreviousPosition = true;
    figure.setPosition({4, 0.5f, 4});
    frame.smooth = 0;  // the look point's place relative to the figure holds
    frame.update();
    const float f = w.engine->physicsStepFraction();
    ASSERT_GT(f, 0.1f);
    EXPECT_NEAR(frame.lookPoint().x - still.x, 4 * f, 1e-3f);
    EXPECT_NEAR(frame.lookPoint().z - still.z, 4 * f, 1e-3f);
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
        const Framing f = framing(*frame->view(), engine::drawnPosition(figure, e.physicsStepFraction()),
                                  static_cast<float>(c.size.width),
                                  static_cast<float>(c.size.height));
        ASSERT_TRUE(f.inFront) << "frame " << e.frame();
        worstReach = std::max(worstReach, f.reach);
        smallestTile = std::min(smallestTile, f.tileSize);
        ++sampled;
    }
    EXPECT_EQ(Autoplay::LevelsWon(), 6);
    EXPECT_GT(sampled, 1000);
    EXPECT_LE(worstReach, 1 - 0.12f + 1e-3f) << "the margin is 12 % of the half view";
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
