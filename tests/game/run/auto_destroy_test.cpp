/*
 * Spawns an object from a template in a running world, sets the time on its AutoDestroy before the
 * next frame, and steps frames until the reference to it reads as gone.
 */
#include <gtest/gtest.h>

#include <string>

#include "player_test_support.h"
#include "run/AutoDestroy.h"

namespace {

using player_test::World;

TEST(AutoDestroy, RemovesItsObjectTimeSecondsAfterItsStartUp) {
    struct Case {
        float time;
        double removedAt;  // game time of the frame at whose end the object leaves
    };
    // Frames of 0.25 s keep every time exact.
    const Case cases[] = {{1, 4.0}, {0, 3.0}, {0.5f, 3.5}, {2.25f, 5.25}};
    // The next frame after the spawn is the one at 3.0, so an object leaves at 3.0 + time; with
    // time 0 it goes at the end of that same frame.
    for (const Case& c : cases) {
        SCOPED_TRACE("time " + std::to_string(c.time));
        World w("[]", 0.25);
        while (w.engine->nextFrameTime() < 3.0) w.frames(1);
        const auto found = w.engine->assets().findTemplate("PointFx");
        ASSERT_TRUE(found.ok()) << found.error();
        const engine::Template* fx = *found;
        engine::GameObject* made = w.engine->instantiate(*fx, {1, 2, 3});
        made->getComponent<AutoDestroy>()->time = c.time;
        const engine::ObjectRef ref = made->ref();
        double goneAfter = -1;
        // Bounded at 40 frames, 10 s; an object that never leaves keeps -1 and fails.
        for (int i = 0; i < 40 && goneAfter < 0; ++i) {
            const double frameTime = w.engine->nextFrameTime();
            w.frames(1);
            if (!ref) goneAfter = frameTime;
        }
        EXPECT_DOUBLE_EQ(goneAfter, c.removedAt);
    }
}

}  // namespace
