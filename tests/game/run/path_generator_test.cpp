/*
 * Checks how the level's path is laid, walled, branched, removed and finished with a door. The
 * tests boot a seeded Spine world, let the first path finish with settle, then call CreateWall to
 * start the next path and read spawns, messages and animation triggers from the trace. A mark
 * taken before or after a wall decides which trace lines belong to it. Since lengths and positions
 * are random, many tests loop over seeds, checking the limits on each and, for some, that the
 * extremes really occur.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "run/RunRecord.h"
#include "run/CreatePlatform.h"
#include "run/GameManager.h"
#include "run/GlobalValue.h"
#include "spine_support.h"

namespace {

using spine_test::messages;
using spine_test::parseAnim;
using spine_test::SceneOptions;
using spine_test::Spawn;
using spine_test::Spine;
using spine_test::TraceLine;

// The run's seed is the first draw of the shared generator, and the first
// draw of the run's own generator is the first path's planned length.
std::int32_t plannedFirstLength(std::uint64_t seed) {
    // Repeats the run's own order of draws: the shared generator gives the run's seed, and that
    // seed's generator gives the length. An extra draw ahead of either one in the game would shift
    // the result and break FirstPathTest.
    engine::Random shared(seed);
    engine::Random r(RunRecord::DrawSeed(shared));
    return r.range(9, 40);
}

std::vector<std::uint64_t> idsOf(const std::vector<spine_test::Message>& found) {
    std::vector<std::uint64_t> ids;
    for (const auto& m : found) ids.push_back(m.id);
    return ids;
}

engine::Vec3 positionOf(Spine& world, std::uint64_t id) {
    engine::GameObject* o = world.objectById(id);
    // A missing tile is reported without stopping the test; the zero vector keeps the caller from
    // dereferencing null, and later position checks may then fail as well.
    EXPECT_NE(o, nullptr) << "tile " << id << " is gone";
    return o ? o->position() : engine::Vec3{};
}

std::vector<std::string> wallTriggers(const std::vector<TraceLine>& lines, std::vector<std::uint64_t>* ids = nullptr) {
    std::vector<std::string> found;
    for (const auto& l : lines) {
        if (l.kind != "anim") continue;
        auto [id, trigger] = parseAnim(l);
        found.push_back(trigger);
        // The returned list holds the names of all the triggers found, while ids receives just the
        // tiles whose trigger is "wall". Ids are appended, so the caller passes in an empty
        // vector.
        if (ids && trigger == "wall") ids->push_back(id);
    }
    return found;
}

// The first path steps 2 to the left for each tile, so tile n lies at generatorX - 2n, and cutAt
// is the smallest n that takes it below -40. From 2, tile 21 is at -40 and still inside, tile 22
// at -42 is the cut. From -31, tile 5 at -41 is.
struct BoundCase {
    float generatorX;
    std::int32_t cutAt;  // number of the first tile beyond |x| = 40
};

class FirstPathTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(FirstPathTest, RunsLeftOneTileAFrameUntilItsLengthOrTheBound) {
    const BoundCase c = GetParam();
    int cut = 0, uncut = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Spine world(SceneOptions{.seed = seed, .generatorX = c.generatorX});
        world.settle();
        // The path ends at whichever comes first, its planned length or the tile beyond the bound.
        // That tile is still laid, so it counts towards the length. From 2, a plan of 15 gives 15
        // tiles and a plan of 30 gives 22.
        const std::int32_t expected = std::min(plannedFirstLength(seed), c.cutAt);
        (expected == c.cutAt ? cut : uncut)++;
        const std::vector<Spawn> laid = world.spawns();
        ASSERT_EQ(static_cast<std::int32_t>(laid.size()), expected);
        for (std::size_t i = 0; i < laid.size(); ++i) {
            EXPECT_EQ(laid[i].templateName, "PlatformLeft");
            // The index starts at 0 while tiles count from 1: with the generator at 2, the first
            // tile lies at x = 0, z = 0 and the second at x = -2, z = 2.
            EXPECT_FLOAT_EQ(laid[i].x, c.generatorX - 2.0f * static_cast<float>(i + 1));
            EXPECT_FLOAT_EQ(laid[i].z, -2.0f + 2.0f * static_cast<float>(i + 1));
            EXPECT_FLOAT_EQ(laid[i].y, 0);
            if (i > 0) {
                EXPECT_EQ(laid[i].frame, laid[i - 1].frame + 1) << "one tile a frame";
            }
        }
        const auto trace = world.trace();
        // Comparing complete id lists also catches a message sent twice or to a second tile. The
        // first tile gets the turn message and the last one the wall message, whether the path was
        // cut or ran its full length.
        EXPECT_EQ(idsOf(messages(trace, "FirstPlatformOfPaths")), std::vector<std::uint64_t>{laid.front().id});
        EXPECT_EQ(idsOf(messages(trace, "WallOn")), std::vector<std::uint64_t>{laid.back().id});
        if (expected == c.cutAt) {
            EXPECT_GT(std::fabs(laid.back().x), 40.0f);
        }
        std::vector<std::uint64_t> laidIds;
        for (const auto& s : laid) laidIds.push_back(s.id);
        EXPECT_EQ(world.listPathIds(), laidIds);
        EXPECT_EQ(world.generator().randomPathLength, expected) << "the real length once the path ends";
        EXPECT_EQ(world.generator().countPathCreate, 0);
        EXPECT_EQ(GlobalValue::levelPathLeft, 50) << "copied from levelPlaying at start-up";
    }
    EXPECT_GT(cut, 0);
    // With a cut at tile 5 or 6 no path can reach its planned length, so an uncut one is asked for
    // just where the bound leaves room for the shortest plan.
    if (c.cutAt > 9) {
        EXPECT_GT(uncut, 0) << "planned lengths start at 9";
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, FirstPathTest,
                         ::testing::Values(BoundCase{2, 22},    // the game's scene: first tile at x = 0
                                           BoundCase{0, 21},    // x = -42 is the last tile
                                           BoundCase{-20, 11},  // the bound is on world x
                                           BoundCase{-30, 6},   // x = -40 exactly is not beyond it
                                           BoundCase{-31, 5}));

TEST(PathGeneratorTest, ARightPathIsCutBeyondPlusForty) {
    int cutShort = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Spine world(SceneOptions{.seed = seed, .generatorX = 32});
        world.settle();
        const std::size_t mark = world.mark();
        // The first path runs left, so this wall starts one to the right, towards the other bound.
        world.frame([&] { world.generator().CreateWall(); });
        world.settle();
        const std::vector<Spawn> laid = world.spawns(mark);
        ASSERT_FALSE(laid.empty());
        for (std::size_t i = 0; i + 1 < laid.size(); ++i) EXPECT_LE(laid[i].x, 40.0f);
        EXPECT_LE(laid.back().x, 42.0f);
        if (laid.back().x <= 40.0f) {
            EXPECT_GE(laid.size(), 15u) << "an uncut path has its planned length";
        }
        // A path may reach its planned length on the very tile that crosses the bound. Counting
        // just those under 15 tiles, the shortest plan after the first path, leaves paths that the
        // bound alone has ended.
        if (laid.back().x > 40.0f && laid.size() < 15) ++cutShort;
    }
    EXPECT_GT(cutShort, 0);
}

TEST(PathGeneratorTest, PointTilesLieBetweenTheSecondAndTheLastButTwoPlanned) {
    bool sawLowest = false, sawHighest = false;
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // From x = 34 no first path is cut, so its length is the planned one.
        Spine world(SceneOptions{.seed = seed, .generatorX = 34, .rateCreatePoint = 100});
        world.settle();
        const auto ids = world.listPathIds();
        const auto points = messages(world.trace(), "PointOn");
        ASSERT_EQ(points.size(), 1u) << "a rate of 100 gives every path its point";
        const auto at = std::find(ids.begin(), ids.end(), points[0].id);
        ASSERT_NE(at, ids.end());
        // Turns the 0-based place in the list into a tile number. On a path of 12 tiles the point
        // may lie on numbers 2 to 10.
        const auto number = static_cast<std::int32_t>(at - ids.begin()) + 1;
        const auto length = static_cast<std::int32_t>(ids.size());
        EXPECT_GE(number, 2);
        EXPECT_LE(number, length - 2);
        // Gathered over the seeds: being inside the range on each one would also pass with a range
        // that is too narrow, so both ends must turn up at least once.
        sawLowest |= number == 2;
        sawHighest |= number == length - 2;
        // Only the chosen tile shows its point, only the first its marked turn.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            engine::GameObject* tile = world.objectById(ids[i]);
            ASSERT_NE(tile, nullptr);
            EXPECT_EQ(tile->findChild("Point")->activeSelf(), ids[i] == points[0].id);
            EXPECT_EQ(tile->findChild("CorrectTurn")->activeSelf(), i == 0);
        }
    }
    EXPECT_TRUE(sawLowest);
    EXPECT_TRUE(sawHighest);
}

TEST(PathGeneratorTest, RateZeroGivesNoPointOnAnyPath) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        Spine world(SceneOptions{.seed = seed, .rateCreatePoint = 0});
        world.settle();
        for (int wall = 0; wall < 3; ++wall) {
            world.frame([&] { world.generator().CreateWall(); });
            world.settle();
        }
        EXPECT_TRUE(messages(world.trace(), "PointOn").empty()) << "seed " << seed;
        // The first path and the three started by walls make four. This shows that the paths were
        // really laid, so the missing points are due to the rate.
        EXPECT_EQ(messages(world.trace(), "FirstPlatformOfPaths").size(), 4u);
    }
}

// From x = -31 every first path is cut at its fifth tile (x = -41).
TEST(PathGeneratorTest, APathCutShortKeepsOnlyAPointItReached) {
    int atLastTile = 0, beyondTheCut = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Spine world(SceneOptions{.seed = seed, .generatorX = -31, .rateCreatePoint = 100});
        world.settle();
        const auto ids = world.listPathIds();
        ASSERT_EQ(ids.size(), 5u);
        const auto trace = world.trace();
        const auto points = messages(trace, "PointOn");
        // The point's tile is chosen from the planned length, which is at least 9, but just five
        // tiles are laid. A choice of tile 6 or later is never reached, and the path then has no
        // point even at a rate of 100.
        if (points.empty()) {
            ++beyondTheCut;
            continue;
        }
        ASSERT_EQ(points.size(), 1u);
        if (points[0].id != ids.back()) continue;
        ++atLastTile;
        std::vector<std::string> onLast;
        for (const auto& l : trace)
            if (l.kind == "message" && spine_test::parseMessage(l).id == ids.back())
                onLast.push_back(spine_test::parseMessage(l).name);
        // When the point falls on the tile where the cut happens, that tile takes both roles, and
        // the point message must come before the wall message.
        EXPECT_EQ(onLast, (std::vector<std::string>{"PointOn", "WallOn"}));
    }
    EXPECT_GT(atLastTile, 0);
    EXPECT_GT(beyondTheCut, 0);
}

TEST(PathGeneratorTest, WallAndBranchLieWithinTheirRanges) {
    bool wallLow = false, wallHigh = false, branchLow = false, branchHigh = false;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Spine world(SceneOptions{.seed = seed});
        world.settle();
        for (int wall = 0; wall < 6; ++wall) {
            const auto ids = world.listPathIds();
            const auto length = static_cast<std::int32_t>(ids.size());
            ASSERT_EQ(length, world.generator().randomPathLength);
            // Five is the shortest length for which the ranges below hold a value: the wall can
            // then be at index 0 alone and the branch at index 2 alone.
            ASSERT_GE(length, 5);
            std::vector<engine::Vec3> positions;
            // List and positions are taken before the wall, because afterwards the generator's
            // list holds the new path.
            for (auto id : ids) positions.push_back(positionOf(world, id));
            const bool wasLeft = positions[1].x < positions[0].x;
            const std::int32_t pathsLeft = GlobalValue::levelPathLeft;

            std::vector<std::uint64_t> raised;
            wallTriggers(world.during([&] { world.generator().CreateWall(); }), &raised);
            ASSERT_EQ(raised.size(), 1u) << "the wall is raised at once, on one tile";
            // A 0-based index. Had the raised tile not been on the current path, the search would
            // give length itself and fail the upper limit below.
            const auto w = static_cast<std::int32_t>(std::find(ids.begin(), ids.end(), raised[0]) - ids.begin());
            EXPECT_GE(w, 0);
            EXPECT_LE(w, length - 5);
            EXPECT_EQ(GlobalValue::levelPathLeft, pathsLeft - 1);

            // Marked after the wall's own frame, so next[0] is the new path's first tile just as
            // long as laying begins in a later frame.
            const std::size_t mark = world.mark();
            world.settle();
            const auto next = world.spawns(mark);
            ASSERT_GE(next.size(), 2u);
            const float side = wasLeft ? 2.0f : -2.0f;  // the other diagonal
            EXPECT_FLOAT_EQ(next[1].x - next[0].x, side);
            std::int32_t b = -1;
            // Finds the branch tile by geometry, as the old tile whose neighbour on the other
            // diagonal is the new path's first. If the old path ran left, side is +2, and a new
            // tile at (-8, 12) points back to (-10, 10). Each old tile has its own z, so no more
            // than one can match.
            for (std::int32_t i = 0; i < length; ++i) {
                const engine::Vec3 p = positions[static_cast<std::size_t>(i)];
                if (std::fabs(p.x + side - next[0].x) < 1e-4f && std::fabs(p.z + 2 - next[0].z) < 1e-4f) b = i;
            }
            ASSERT_NE(b, -1) << "the new path starts one step from a tile of the old one";
            // The branch lies at least two tiles past the wall and two short of the path's end.
            // With 20 tiles and the wall at index 6, it may be at 8 to 17.
            EXPECT_GE(b, w + 2);
            EXPECT_LE(b, length - 3);
            wallLow |= w == 0;
            wallHigh |= w == length - 5;
            branchLow |= b == w + 2;
            branchHigh |= b == length - 3;
        }
    }
    EXPECT_TRUE(wallLow);
    EXPECT_TRUE(wallHigh);
    EXPECT_TRUE(branchLow);
    EXPECT_TRUE(branchHigh);
}

std::string seconds(double s) {
    char text[32];
    // Two decimals match the text form of the delay in the trace, so that it can be compared as a
    // string.
    std::snprintf(text, sizeof text, "%.2f", s);
    return text;
}

TEST(PathGeneratorTest, RemovesThePathBeforeLastInLayingOrder) {
    Spine world(SceneOptions{.seed = 5});
    world.settle();
    const auto first = world.listPathIds();
    EXPECT_TRUE(messages(world.during([&] { world.generator().CreateWall(); }), "Remove").empty())
        << "the first wall removes nothing";
    world.settle();
    const auto second = world.listPathIds();
    // Removal lags one path behind: the second wall takes away the first path and the third wall
    // the second. The path holding the wall, on which the figure still runs, is thus kept.
    const auto secondWall = world.during([&] { world.generator().CreateWall(); });
    world.settle();
    const auto thirdWall = world.during([&] { world.generator().CreateWall(); });
    const auto expectRemoved = [](const std::vector<std::uint64_t>& removed, const std::vector<TraceLine>& lines) {
        const auto sent = messages(lines, "Remove");
        ASSERT_EQ(sent.size(), removed.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].id, removed[i]);
            // Delays grow by 0.1 s per tile in laying order: "0.10" for the first, "0.20" for the
            // second, so the old path disappears from its start.
            EXPECT_EQ(sent[i].arg, seconds(0.1 * static_cast<double>(i + 1)));
        }
    };
    expectRemoved(first, secondWall);
    expectRemoved(second, thirdWall);
}

struct DoorCase {
    std::int32_t level;
    const char* door;  // the final path runs left after an even number of walls
};

class DoorTest : public ::testing::TestWithParam<DoorCase> {};

TEST_P(DoorTest, TheLevelsLastPathEndsInADoorAndNothingFollows) {
    const DoorCase c = GetParam();
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Spine world(SceneOptions{.seed = seed});
        world.settle();
        // The level must be set before Play, which copies it into the count of paths left and so
        // replaces the 50 from start-up. Each wall then takes one off, and the path begun when the
        // count reaches 0 is the last.
        GlobalValue::levelPlaying = c.level;
        world.frame([] { GameManager::instance->Play(); });
        for (std::int32_t wall = 1; wall <= c.level; ++wall) {
            const std::size_t mark = world.mark();
            world.frame([&] { world.generator().CreateWall(); });
            world.settle();
            const auto laid = world.spawns(mark);
            const auto lines = world.traceSince(mark);
            const bool last = wall == c.level;
            std::size_t doors = 0;
            for (const auto& s : laid) doors += s.templateName.find("Door") != std::string::npos;
            ASSERT_EQ(doors, last ? 1u : 0u) << "wall " << wall;
            if (!last) continue;
            ASSERT_GE(laid.size(), 2u);
            const Spawn& door = laid.back();
            // In the last step a plain tile and a door are made at the same place, the door
            // second. The door takes the plain tile's place in the path list and receives the wall
            // message, while the plain tile remains as an object.
            const Spawn& plain = laid[laid.size() - 2];
            EXPECT_EQ(door.templateName, c.door);
            EXPECT_EQ(door.frame, plain.frame) << "made in the plain tile's step";
            EXPECT_FLOAT_EQ(door.x, plain.x);
            EXPECT_FLOAT_EQ(door.z, plain.z);
            const auto ids = world.listPathIds();
            EXPECT_EQ(ids.back(), door.id);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), plain.id), 0);
            EXPECT_NE(world.objectById(plain.id), nullptr) << "the plain tile stays in the scene";
            EXPECT_EQ(idsOf(messages(lines, "WallOn")), std::vector<std::uint64_t>{door.id});
            EXPECT_EQ(GlobalValue::levelPathLeft, 0);
        }
        // A wall on the final path: the count goes below 0 and nothing more is laid.
        std::size_t mark = world.mark();
        // The first wall past the end still counts down, from 0 to -1, but lays nothing. From then
        // on the negative count stops the call before it does anything, which the empty trace and
        // the unchanged -1 show.
        world.frame([&] { world.generator().CreateWall(); });
        world.settle();
        EXPECT_EQ(GlobalValue::levelPathLeft, -1);
        EXPECT_TRUE(world.spawns(mark).empty());
        mark = world.mark();
        const auto again = world.during([&] { world.generator().CreateWall(); });
        EXPECT_TRUE(again.empty()) << "every later wall returns at once";
        world.settle();
        EXPECT_EQ(GlobalValue::levelPathLeft, -1);
        EXPECT_TRUE(world.spawns(mark).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, DoorTest,
                         ::testing::Values(DoorCase{1, "PlatformRightDoor"}, DoorCase{2, "PlatformLeftDoor"},
                                           DoorCase{3, "PlatformRightDoor"}));

TEST(PathGeneratorTest, AWallWhileAPathIsBeingLaidDoesNothing) {
    Spine world(SceneOptions{.seed = 11});
    world.settle();
    const std::int32_t pathsLeft = GlobalValue::levelPathLeft;
    const std::size_t mark = world.mark();
    world.frame([&] { world.generator().CreateWall(); });
    // Two more frames put the generator in the middle of its path. A count other than 0 marks
    // laying in progress, and the wall below must be refused because of it.
    world.frame();
    world.frame();
    ASSERT_NE(world.generator().countPathCreate, 0) << "still laying";
    EXPECT_TRUE(world.during([&] { world.generator().CreateWall(); }).empty());
    EXPECT_EQ(GlobalValue::levelPathLeft, pathsLeft - 1) << "not even the count-down";
    world.settle();
    const auto laid = world.spawns(mark);
    // Had the refused wall started a second path, tiles of the two would share frames and break
    // the step of one. The length and list checks that follow would also see the additional tiles.
    for (std::size_t i = 1; i < laid.size(); ++i) EXPECT_EQ(laid[i].frame, laid[i - 1].frame + 1) << "one chain";
    EXPECT_EQ(static_cast<std::int32_t>(laid.size()), world.generator().randomPathLength);
    EXPECT_EQ(world.listPathIds().size(), laid.size());
    // Once the path has ended the next wall is taken again.
    std::vector<std::uint64_t> raised;
    wallTriggers(world.during([&] { world.generator().CreateWall(); }), &raised);
    EXPECT_EQ(raised.size(), 1u);
}

}  // namespace
