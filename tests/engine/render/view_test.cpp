// The view and the curved world's bend as the processor computes them (the
// shaders use the same numbers).
#include "engine/render/view.h"

#include <gtest/gtest.h>

#include "engine/render/camera.h"

namespace {

using engine::Vec2;
using engine::Vec3;

engine::View lookingDown(bool orthographic = false, float aspect = 360.0f / 640.0f) {
    engine::Camera camera;
    camera.orthographic = orthographic;
    camera.fieldOfView = 40;
    camera.orthographicSize = 5;
    return engine::makeView(camera, {0, 10, -10}, engine::rotationFromEuler({45, 0, 0}), aspect);
}

TEST(View, TheCamerasLineOfSightMeetsTheGroundAtTheScreenCentreAndStartsTheBend) {
    const engine::View v = lookingDown();
    EXPECT_NEAR(v.bend.origin.x, 0, 1e-4);
    EXPECT_NEAR(v.bend.origin.y, 0, 1e-4);
    EXPECT_NEAR(v.bend.origin.z, 0, 1e-4);
    EXPECT_NEAR(v.focusDistance, 14.142f, 1e-3);
    const auto centre = v.toScreen(v.bend.origin, 360, 640);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x, 180, 1e-2);
    EXPECT_NEAR(centre->y, 320, 1e-2);
}

TEST(View, RightIsRightUpIsUpAndBehindTheCameraIsNowhere) {
    const engine::View v = lookingDown();
    const auto right = v.toScreen({3, 0, 0}, 360, 640);
    const auto far = v.toScreen({0, 0, 8}, 360, 640);
    ASSERT_TRUE(right && far);
    EXPECT_GT(right->x, 180);
    EXPECT_LT(far->y, 320);  // farther ahead is higher on screen
    EXPECT_FALSE(v.toScreen({0, 10, -20}, 360, 640));
}

TEST(View, AnOrthographicViewIgnoresDistance) {
    const engine::View v = lookingDown(true);
    // Two points on one line of sight land on the same pixel.
    const Vec3 a{1, 0, 0};
    const Vec3 b = a - v.forward * 5.0f;
    const auto pa = v.toScreen(a, 360, 640), pb = v.toScreen(b, 360, 640);
    ASSERT_TRUE(pa && pb);
    EXPECT_NEAR(pa->x, pb->x, 1e-3);
    EXPECT_NEAR(pa->y, pb->y, 1e-3);
    // orthographicSize is half the view's height.
    const auto top = v.toScreen(v.bend.origin + Vec3{0, 1, 1} * (5.0f / 1.41421356f), 360, 640);
    ASSERT_TRUE(top);
    EXPECT_NEAR(top->y, 0, 0.05);
}

TEST(Bend, GrowsWithTheSquareOfTheDistanceAheadAndLeavesTheNearWorldAlone) {
    const engine::View v = lookingDown();
    const Vec2 offset{3, -2};
    struct Case {
        Vec3 point;
        Vec3 expected;
    };
    const float k = engine::kBendPerSquareUnit;
    const float flat = engine::kBendFlatDistance;
    const float d1 = 10 - flat, d2 = 20 - flat;
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},        // the origin itself
        {{5, 1, -4}, {5, 1, -4}},      // behind the origin: unmoved
        {{1, 0, flat}, {1, 0, flat}},  // near the origin: unmoved
        {{0, 0, 10}, {3 * d1 * d1 * k, -2 * d1 * d1 * k, 10}},
        {{-2, 0.5f, 20}, {-2 + 3 * d2 * d2 * k, 0.5f - 2 * d2 * d2 * k, 20}},
    };
    for (const Case& c : cases) {
        const Vec3 got = v.bend.apply(c.point, offset);
        EXPECT_NEAR(got.x, c.expected.x, 1e-4);
        EXPECT_NEAR(got.y, c.expected.y, 1e-4);
        EXPECT_NEAR(got.z, c.expected.z, 1e-4);
    }
}

TEST(Bend, FollowsTheCamerasHeading) {
    engine::Camera camera;
    // Looking down towards +x: "ahead" is +x and "right" is -z.
    const engine::View v = engine::makeView(camera, {-10, 10, 0}, engine::rotationFromEuler({45, 90, 0}), 1);
    EXPECT_NEAR(v.bend.ahead.x, 1, 1e-4);
    EXPECT_NEAR(v.bend.right.z, -1, 1e-4);
    const Vec3 got = v.bend.apply(v.bend.origin + Vec3{10 + engine::kBendFlatDistance, 0, 0}, {1, 0});
    EXPECT_NEAR(got.z, v.bend.origin.z - 100 * engine::kBendPerSquareUnit, 1e-4);
}

}  // namespace
