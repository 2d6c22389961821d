/*
 * Drives path tiles through messages and checks the outcome in the trace and the scene. Tests on a
 * laid path build a Spine world, let it settle and pick a tile by id; animFrames then turns trace
 * lines into the frames in which a trigger fired. The template tests run without the generator,
 * create one tile themselves and measure where its wall and door stand. GlobalValue::levelPlaying
 * is shared state, so tests that send HitWall set it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/animator.h"
#include "run/GlobalValue.h"
#include "run/Platform.h"
#include "spine_support.h"

namespace {

using spine_test::parseAnim;
using spine_test::SceneOptions;
using spine_test::Spine;
using spine_test::TraceLine;

// Frames of anim lines with `trigger` on object `id`.
std::vector<std::int64_t> animFrames(const std::vector<TraceLine>& lines, std::uint64_t id, std::string_view trigger) {
    // The kind test comes first, so parseAnim sees only anim lines. Repeated triggers each keep
    // their own entry, which lets a caller count them.
    std::vector<std::int64_t> frames;
    for (const auto& l : lines)
        if (l.kind == "anim" && parseAnim(l) == std::pair{id, std::string(trigger)}) frames.push_back(l.frame);
    return frames;
}

TEST(PathTileTest, WallOnRaisesTheWallOnTheFrameAfterCreation) {
    Spine world;
    world.settle();
    const auto laid = world.spawns();
    ASSERT_FALSE(laid.empty());
    const auto last = laid.back();
    const auto lines = world.trace();
    // Stays -1 when no WallOn went to this tile, and the comparison with its spawn frame then
    // fails.
    std::int64_t wallOnFrame = -1;
    for (const auto& l : lines)
        if (l.kind == "message" && l.details == std::to_string(last.id) + " WallOn") wallOnFrame = l.frame;
    EXPECT_EQ(wallOnFrame, last.frame) << "sent in the step that made the tile";
    EXPECT_EQ(animFrames(lines, last.id, "wall"), std::vector<std::int64_t>{last.frame + 1});
    // No other tile of the path raised its wall.
    for (std::size_t i = 0; i + 1 < laid.size(); ++i) EXPECT_TRUE(animFrames(lines, laid[i].id, "wall").empty());
}

struct RemoveCase {
    float delay;
};

class RemoveTest : public ::testing::TestWithParam<RemoveCase> {};

// Notes the start time of each frame after the message, then finds the frame in which the remove
// trigger fired. That frame must not start before send time plus delay, and the frame before it
// must still have been too early.
TEST_P(RemoveTest, WaitsExactlyTheDelayThenTheAnimationTakesTheTileOut) {
    const float delay = GetParam().delay;
    Spine world;
    world.settle();
    const std::uint64_t id = world.listPathIds().at(3);
    double sentAt = 0;
    std::int64_t sentIn = 0;
    world.frame([&] {
        sentAt = world.engine().time();
        sentIn = world.engine().frame();
        world.objectById(id)->sendMessage("Remove", delay);
    });
    std::vector<double> starts;  // start time of each frame after the message
    std::int64_t removeFrame = -1;
    bool gone = false;
    // The cap ends the loop if the tile never leaves; gone then stays false and is reported below.
    for (int i = 0; i < 400 && !gone; ++i) {
        starts.push_back(world.engine().nextFrameTime());
        world.frame();
        gone = world.objectById(id) == nullptr;
    }
    const auto frames = animFrames(world.trace(), id, "remove");
    ASSERT_EQ(frames.size(), 1u);
    removeFrame = frames[0];
    // starts[0] belongs to frame sentIn + 1, hence the extra 1: sent in frame 10 and triggered in
    // frame 13 gives k = 2. A trigger in the sending frame would give -1, which the cast turns
    // into a huge index that the next check rejects.
    const auto k = static_cast<std::size_t>(removeFrame - sentIn - 1);
    ASSERT_LT(k, starts.size());
    // 0.3f widens to about 0.30000001 as a double, so a frame that starts exactly on time would
    // look early without the tolerance.
    EXPECT_GE(starts[k] + 1e-6, sentAt + delay);  // the delay is a float
    if (k > 0) {
        EXPECT_LT(starts[k - 1] + 1e-6, sentAt + delay) << "an earlier frame was already due";
    }
    ASSERT_TRUE(gone) << "the removal animation ends by calling Destroy";
    // The loop stops right after the tile is gone, so starts.back() is the start of the frame that
    // took it out.
    EXPECT_LE(starts.back() - starts[k], 0.8) << "removal takes about 0.6 s";
}

INSTANTIATE_TEST_SUITE_P(Delays, RemoveTest, ::testing::Values(RemoveCase{0.1f}, RemoveCase{0.3f}, RemoveCase{2.0f}));

struct HitCase {
    std::int32_t level;
    bool shows;
};

class HitWallTest : public ::testing::TestWithParam<HitCase> {};

// Levels 9 and 10 pin the boundary from both sides. Triggers of all objects are collected, so a
// reaction by another tile would fail the comparison too.
TEST_P(HitWallTest, ShowsTheHitAtOnceFromLevelTen) {
    Spine world;
    world.settle();
    GlobalValue::levelPlaying = GetParam().level;
    const std::uint64_t id = world.listPathIds().back();
    const auto lines = world.during([&] { world.objectById(id)->findChild("Wall")->parent()->sendMessage("HitWall"); });
    std::vector<std::string> triggers;
    for (const auto& l : lines)
        if (l.kind == "anim") triggers.push_back(parseAnim(l).second);
    EXPECT_EQ(triggers, GetParam().shows ? std::vector<std::string>{"hit wall"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Levels, HitWallTest,
                         ::testing::Values(HitCase{1, false}, HitCase{9, false}, HitCase{10, true}, HitCase{11, true}));

TEST(PathTileTest, DestroyTakesTheTileOutAtTheEndOfTheFrame) {
    Spine world;
    world.settle();
    const std::uint64_t id = world.listPathIds().front();
    const auto mark = world.mark();
    world.frame([&] {
        world.objectById(id)->sendMessage("Destroy");
        EXPECT_NE(world.objectById(id), nullptr) << "still in the scene until the frame ends";
    });
    EXPECT_EQ(world.objectById(id), nullptr);
    // The space after the id keeps id 1 from matching a line about id 12.
    bool traced = false;
    for (const auto& l : world.traceSince(mark))
        traced |= l.kind == "remove" && l.details.starts_with(std::to_string(id) + " ");
    EXPECT_TRUE(traced);
}

TEST(PathTileTest, EachMessageStartsItsOwnRoutine) {
    Spine world;
    world.settle();
    const std::uint64_t id = world.listPathIds().front();
    const auto mark = world.mark();
    world.frame([&] {
        world.objectById(id)->sendMessage("WallOn");
        world.objectById(id)->sendMessage("WallOn");
    });
    // The trigger follows one frame after WallOn, so another frame has to run before counting.
    world.frame();
    EXPECT_EQ(animFrames(world.traceSince(mark), id, "wall").size(), 2u);
}

// The tile templates as the figure meets them: wall down and out of the way
// until raised, standing on the tile once raised, across the path's direction;
// the hit ends where it began; the door stands before the wall.
struct TemplateCase {
    const char* name;
    float pathDirX;  // a left path steps by (-2, 0, 2)
    bool door;
};

class TileTemplateTest : public ::testing::TestWithParam<TemplateCase> {};

// Distance along the path: the dot product with the unit vector (dirX, 0, 1) / sqrt(2), for dirX
// of 1 or -1. A left step (-2, 0, 2) with dirX -1 gives 4 / 1.414, about 2.83. Height plays no
// part.
float along(const engine::Vec3& v, float dirX) { return (v.x * dirX + v.z) / std::sqrt(2.0f); }

TEST_P(TileTemplateTest, WallRisesAcrossThePathAndTheHitEndsWhereItBegan) {
    const TemplateCase c = GetParam();
    Spine world(SceneOptions{.withGenerator = false});
    world.frame();
    const auto found = world.engine().assets().findTemplate(c.name);
    ASSERT_TRUE(found.ok()) << found.error();
    const engine::Template* tpl = *found;
    engine::GameObject* tile = nullptr;
    world.frame([&] { tile = world.engine().instantiate(*tpl, {10, 0, 20}); });
    const engine::ObjectRef ref = tile->ref();
    engine::GameObject* wall = tile->findChild("Wall");
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->tag(), "Wall");
    EXPECT_EQ(wall->parent(), tile) << "the figure sends HitWall to the wall's parent";
    const float halfHeight = wall->worldScale().y * 0.5f;
    EXPECT_LE(wall->position().y + halfHeight, -0.5f) << "below the figure's reach until raised";
    EXPECT_FALSE(tile->findChild("Point")->activeSelf());
    EXPECT_FALSE(tile->findChild("CorrectTurn")->activeSelf());
    EXPECT_EQ(tile->findChild("CorrectTurn")->tag(), "CorrectTurn");

    // Across the path: the wall's length is perpendicular to the direction.
    const engine::Vec3 length = wall->worldRotation() * engine::Vec3{1, 0, 0};
    // A zero dot product with (pathDirX, 0, 1) means a right angle: on a left path a length of
    // (0.707, 0, 0.707) gives -0.707 + 0.707.
    EXPECT_NEAR(length.x * c.pathDirX + length.z, 0.0f, 1e-4f);

    world.frame([&] { tile->getComponent<engine::Animator>()->setTrigger("wall"); });
    world.frames(30);
    // The raw pointers tile and wall are used again below, so the tile must still exist after
    // these frames.
    ASSERT_TRUE(ref);
    EXPECT_NEAR(wall->position().y - halfHeight, 0.0f, 1e-3f) << "standing on the floor";
    const engine::Vec3 raised = wall->position();

    // Below level 10 the hit does not show, and the wall would never leave its raised position.
    GlobalValue::levelPlaying = 10;
    world.frame([&] { tile->sendMessage("HitWall"); });
    world.frame();
    const engine::Vec3 shaking = wall->position();
    EXPECT_GT(std::fabs(shaking.x - raised.x) + std::fabs(shaking.z - raised.z), 1e-3f) << "the hit shows";
    EXPECT_NEAR(along(shaking - raised, c.pathDirX), 0.0f, 1e-4f) << "never towards the figure";
    world.frames(30);
    EXPECT_NEAR(wall->position().x, raised.x, 1e-4f);
    EXPECT_NEAR(wall->position().y, raised.y, 1e-4f);
    EXPECT_NEAR(wall->position().z, raised.z, 1e-4f);

    engine::GameObject* door = tile->findChild("Door");
    EXPECT_EQ(door != nullptr, c.door);
    if (door) {
        EXPECT_EQ(door->tag(), "Door");
        EXPECT_TRUE(door->activeSelf());
        EXPECT_NEAR(door->position().y - door->worldScale().y * 0.5f, 0.0f, 1e-3f);
        // The figure comes along the direction, so it meets the door's volume first.
        EXPECT_LT(along(door->position(), c.pathDirX) + door->worldScale().z * 0.5f,
                  along(wall->position(), c.pathDirX) - wall->worldScale().z * 0.5f);
    }
}

// The template name doubles as the test name suffix, so it may hold only characters that gtest
// accepts there.
INSTANTIATE_TEST_SUITE_P(Templates, TileTemplateTest,
                         ::testing::Values(TemplateCase{"PlatformLeft", -1, false},
                                           TemplateCase{"PlatformRight", 1, false},
                                           TemplateCase{"PlatformLeftDoor", -1, true},
                                           TemplateCase{"PlatformRightDoor", 1, true}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
