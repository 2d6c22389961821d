/*
 * Checks how the camera trails the figure along z, in a scene holding a manager, the player and
 * the camera. One test moves both objects by hand and compares a single frame's step; the other
 * runs ten simulated seconds and watches the approach.
 */
#include <gtest/gtest.h>

#include "player_test_support.h"
#include "run/CameraFollow.h"

namespace {

using player_test::World;

const char* kScene = R"([
  { "name": "GameManager", "components": [ { "class": "GameManager" } ] },
  { "name": "Player", "template": "Player", "position": [0, 0.5, 0] },
  { "name": "Camera", "position": [3, 14, 0], "components": [ { "class": "CameraFollow" } ] }
])";

TEST(CameraFollow, EasesForwardOnlyWhenTheFigureIsMoreThanOffsetAhead) {
    struct Case {
        const char* name;
        float figureZ, cameraZ;
        double frame;  // seconds
        float expectedZ;
    };
    // The resting spot is 15 behind the figure, and a frame covers five times its length of the
    // remaining gap, capped at the whole. Figure 30 and camera 10 give spot 15: 0.1 s moves 5 *
    // 0.5 = 2.5 to 12.5, while 0.25 s would overshoot without the cap.
    const Case cases[] = {
        {"half the way with 0.1 s frames", 30, 10, 0.1, 12.5f}, {"less than offset ahead stays", 20, 10, 0.1, 10},
        {"exactly offset ahead stays", 25, 10, 0.1, 10},        {"figure behind the camera stays", 0, 10, 0.1, 10},
        {"a long frame lands on the spot", 30, 10, 0.25, 15},   {"a zero frame stays", 30, 10, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(kScene, c.frame);
        engine::GameObject& figure = w.object("Player");
        engine::GameObject& camera = w.object("Camera");
        figure.setPosition({-7, 0.5f, c.figureZ});
        camera.setPosition({3, 14, c.cameraZ});
        w.frames(1);
        EXPECT_FLOAT_EQ(camera.position().z, c.expectedZ);
        // Sideways and height are the scene's.
        EXPECT_FLOAT_EQ(camera.position().x, 3);
        EXPECT_FLOAT_EQ(camera.position().y, 14);
    }
}

TEST(CameraFollow, ClosesInOnTheSpotBehindAStillFigureWithoutPassingIt) {
    World w(kScene, 1.0 / 60.0);
    w.object("Player").setPosition({0, 0.5f, 40});
    engine::GameObject& camera = w.object("Camera");
    float last = camera.position().z;
    for (int i = 0; i < 600; ++i) {
        w.frames(1);
        const float z = camera.position().z;
        EXPECT_GE(z, last);
        // The figure stands at 40, so the spot is 40 - 15 = 25.
        EXPECT_LE(z, 25.0f);
        last = z;
    }
    EXPECT_NEAR(last, 25.0f, 1e-3f);
}

}  // namespace
