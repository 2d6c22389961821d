// The perspective view of a camera object's data: where points land.
#include "engine/core/projection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using engine::PerspectiveView;
using engine::Vec3;

TEST(Projection, PointsLandWhereTheFieldOfViewAndTheShapeSay) {
    // Looking along +z from the origin, 90 degrees high, twice as wide as high.
    PerspectiveView v;
    v.verticalFieldOfView = 90;
    v.aspect = 2;
    struct Case {
        Vec3 world;
        float x, y, depth;
    };
    const Case cases[] = {
        {{0, 0, 10}, 0, 0, 10},                                 // straight ahead: the centre
        {{0, 10, 10}, 0, 1, 10},                                // 45 degrees up: the top edge
        {{0, -5, 10}, 0, -0.5f, 10},  {{20, 0, 10}, 1, 0, 10},  // twice as far across: the right edge
        {{-10, 0, 10}, -0.5f, 0, 10}, {{10, 10, 20}, 0.25f, 0.5f, 20},
    };
    for (const Case& c : cases) {
        const engine::ViewPoint p = engine::projectToView(v, c.world);
        EXPECT_NEAR(p.x, c.x, 1e-5f);
        EXPECT_NEAR(p.y, c.y, 1e-5f);
        EXPECT_NEAR(p.depth, c.depth, 1e-5f);
        EXPECT_EQ(p.inView(v.nearPlane), std::fabs(c.x) <= 1 && std::fabs(c.y) <= 1);
    }
}

TEST(Projection, FollowsTheCameraObjectsPlacementAndRotation) {
    // The game's camera: high and behind, turned 45 degrees down.
    PerspectiveView v;
    v.position = {0, 35, -35};
    v.rotation = engine::rotationFromEuler({45, 0, 0});
    const engine::ViewPoint ahead = engine::projectToView(v, {0, 0, 0});
    EXPECT_NEAR(ahead.x, 0, 1e-5f);
    EXPECT_NEAR(ahead.y, 0, 1e-5f);
    EXPECT_NEAR(ahead.depth, 35 * std::sqrt(2.0f), 1e-3f);
    EXPECT_TRUE(ahead.inView(v.nearPlane));
    // Left of the centre lands left, nearer lands lower.
    EXPECT_LT(engine::projectToView(v, {-3, 0, 0}).x, 0);
    EXPECT_LT(engine::projectToView(v, {0, 0, -10}).y, 0);
    // Behind the camera: not in view, on the side it lies.
    const engine::ViewPoint behind = engine::projectToView(v, {4, 35, -60});
    EXPECT_LT(behind.depth, 0);
    EXPECT_FALSE(behind.inView(v.nearPlane));
    EXPECT_GT(behind.x, 0);
}

}  // namespace
