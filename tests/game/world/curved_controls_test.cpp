/*
 * Checks a component that jumps between random whole-number targets, writing the current one into
 * the "_QOffset" vector of its materials on each frame. Time adds up per frame, and once it
 * reaches the drawn spawn time, a new target and a new spawn time are drawn and "Yesss" is logged,
 * which the tests count as a jump. The write comes before the draw, so a target becomes visible
 * one frame late. Enabling restarts the timer and draws a spawn time, so tests that need a fixed
 * one set it after the start.
 */
#include "world/CurvedControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "support/scene_fixture.h"

namespace {

using engine::Vec2;
using engine::Vec4;

const char* kMaterials = R"({ "Path": { "color": [1,1,1,1], "vectors": { "_QOffset": [0,0,0,0] } },
                              "Wall": { "color": [1,0,0,1], "vectors": { "_QOffset": [0,0,0,0] } } })";

class CurvedControlsTest : public SceneFixture {
protected:
    // The log lines are what is tested, as a verbose run shows them.
    CurvedControlsTest() { verboseOn = true; }
    void startControls(const std::string& fields, double frameTime, std::uint64_t seed = 99) {
        writeFile("assets/materials.json", kMaterials);
        start(R"({ "name": "curve", "objects": [ { "name": "CurvedWorld", "components": [
                   { "class": "CurvedControls", )" + fields + R"( } ] } ] })",
              [](engine::Registry& r) { CurvedControls::registerClass(r); }, frameTime, seed);
    }
    CurvedControls& controls() { return first<CurvedControls>(); }
    Vec4 offsetOf(const std::string& name) { return material(name).vector("_QOffset").value_or(Vec4{-1, -1, -1, -1}); }
    // Counts whole lines equal to the text, so other log output does not disturb the result.
    int countLines(const std::string& text) {
        const auto lines = logLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
};

TEST_F(CurvedControlsTest, FirstJumpComesOnTheFrameWhereTimeReachesSpawnTime) {
    startControls(R"("Mats": ["Path"])", 0.3);
    // This replaces the random time drawn at enabling. 13 x 0.3 = 3.9 is still below 4, and 14 x
    // 0.3 = 4.2 is the first total past it.
    controls().spawnTime = 4;
    for (int frame = 1; frame <= 13; ++frame) {
        frames(1);
        ASSERT_EQ(countLines("Yesss"), 0) << "frame " << frame << ": 0.3 x " << frame << " is below 4";
    }
    frames(1);
    EXPECT_EQ(countLines("Yesss"), 1) << "the 14th frame, time 4.2";
    EXPECT_TRUE(controls().newOffset);

    // Time restarts at 0, not at the 0.2 left over: another 4 s take 14 frames again.
    controls().spawnTime = 4;
    frames(13);
    EXPECT_EQ(countLines("Yesss"), 1) << "a carried-over 0.2 would have jumped on frame 13";
    frames(1);
    EXPECT_EQ(countLines("Yesss"), 2);
}

TEST_F(CurvedControlsTest, MaterialsShowTheSceneTargetUntilTheFirstDrawAndEachTargetOneFrameLate) {
    startControls(R"("Offset": [1, 2], "NewOffset": [3, 7], "ActualOffset": [100, 100], "Mats": ["Path", "Wall"])",
                  0.5);
    EXPECT_EQ(offsetOf("Path"), (Vec4{1, 2, 0, 0})) << "enabling writes Offset, not the drawn ActualOffset";
    EXPECT_NE(controls().ActualOffset, (Vec2{100, 100})) << "ActualOffset is drawn at enabling";
    controls().spawnTime = 1;
    frames(1);
    EXPECT_EQ(offsetOf("Path"), (Vec4{3, 7, 0, 0}));
    EXPECT_EQ(offsetOf("Wall"), (Vec4{3, 7, 0, 0}));
    frames(1);  // time 1.0: a new target is drawn after the write
    EXPECT_EQ(countLines("Yesss"), 1);
    EXPECT_EQ(offsetOf("Path"), (Vec4{3, 7, 0, 0})) << "the new target shows from the next frame";
    // Read before the next frame, since that is the frame that copies the drawn target into the
    // materials and into Offset.
    const Vec2 drawn = controls().NewOffset;
    frames(1);
    EXPECT_EQ(offsetOf("Path"), (Vec4{drawn.x, drawn.y, 0, 0}));
    EXPECT_EQ(controls().Offset, drawn);
}

TEST_F(CurvedControlsTest, TargetsAndTimesAreWholeNumbersWithinTheirRanges) {
    // Frames longer than any spawn time: a draw every frame.
    startControls(R"("Mats": ["Path"])", 10.0, 2024);
    // Each bound starts far beyond the range on the wrong side, so the first draw replaces it.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f, minT = 1e9f, maxT = -1e9f;
    for (int i = 0; i < 3000; ++i) {
        frames(1);
        const Vec2 v = controls().NewOffset;
        const float t = controls().spawnTime;
        ASSERT_EQ(v.x, std::floor(v.x));
        ASSERT_EQ(v.y, std::floor(v.y));
        ASSERT_EQ(t, std::floor(t));
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
        minT = std::min(minT, t), maxT = std::max(maxT, t);
    }
    EXPECT_EQ(countLines("Yesss"), 3000);
    // The exact ends can be expected because 3000 draws are many for 100 possible y values: if
    // these are equally likely, a given end is missed with a chance near 1e-13. The fixed seed
    // keeps the run repeatable.
    EXPECT_EQ(minX, -20.0f);
    EXPECT_EQ(maxX, 19.0f) << "20 never occurs";
    EXPECT_EQ(minY, -50.0f);
    EXPECT_EQ(maxY, 49.0f) << "50 never occurs";
    EXPECT_EQ(minT, 1.0f);
    EXPECT_EQ(maxT, 9.0f);
}

TEST_F(CurvedControlsTest, NoJumpWhileTimeStandsStill) {
    startControls(R"("NewOffset": [5, -5], "Mats": ["Path"])", 0.5);
    controls().spawnTime = 1;
    // Time stays below the spawn time of 1, so no draw happens, yet the materials are still
    // written on each frame.
    engine->setTimeScale(0);
    for (int i = 0; i < 20; ++i) {
        material("Path").setVector("_QOffset", {8, 8, 8, 8});
        frames(1);
        EXPECT_EQ(offsetOf("Path"), (Vec4{5, -5, 0, 0})) << "rewritten every frame";
    }
    EXPECT_EQ(countLines("Yesss"), 0);
    EXPECT_FALSE(controls().newOffset);
}

TEST_F(CurvedControlsTest, EmptyMaterialListKeepsOffsetButDrawsGoOn) {
    startControls(R"("Offset": [4, 4], "NewOffset": [6, 6], "Mats": [])", 1.0);
    controls().spawnTime = 2;
    // Two frames of 1.0 s reach the spawn time, so the draw takes place with no material to write
    // to.
    frames(2);
    EXPECT_EQ(countLines("Yesss"), 1);
    EXPECT_TRUE(controls().newOffset);
    EXPECT_EQ(controls().Offset, (Vec2{4, 4})) << "Offset is only set while writing a material";
    EXPECT_EQ(offsetOf("Path"), (Vec4{0, 0, 0, 0}));
}

TEST_F(CurvedControlsTest, ReEnablingRestartsTheTimerAndWritesOffsetAtOnce) {
    startControls(R"("NewOffset": [2, 3], "Mats": ["Path"])", 0.5);
    // 9 s keeps a jump out of the first 2 s, so NewOffset is still the scene's value when the
    // object is switched off.
    controls().spawnTime = 9;
    frames(4);  // 2 s in
    material("Path").setVector("_QOffset", {0, 0, 0, 0});
    const Vec2 actualBefore = controls().ActualOffset;
    controls().gameObject().setActive(false);
    controls().gameObject().setActive(true);
    EXPECT_EQ(offsetOf("Path"), (Vec4{2, 3, 0, 0})) << "Offset (last written) at once";
    EXPECT_EQ(controls().NewOffset, (Vec2{2, 3})) << "the target is kept";
    EXPECT_NE(controls().ActualOffset, actualBefore) << "a fresh start point";
    const float fresh = controls().spawnTime;
    ASSERT_GE(fresh, 1.0f);
    ASSERT_LE(fresh, 9.0f);
    // Time restarted at 0: the jump comes after `fresh` more seconds, not sooner.
    const int framesToJump = static_cast<int>(std::ceil(fresh / 0.5f));
    frames(framesToJump - 1);
    EXPECT_EQ(countLines("Yesss"), 0);
    frames(1);
    EXPECT_EQ(countLines("Yesss"), 1);
}

TEST_F(CurvedControlsTest, PlayCurvedWorldLogsAndWritesPartWayByClampedSpawnTime) {
    struct Case {
        float spawnTime;
        Vec2 expected;  // from ActualOffset (set below) toward NewOffset (10, -20)
    };
    // The spawn time, clamped to 0..1, is the fraction of the way: 0.5 from (0, 0) to (10, -20)
    // gives (5, -10). Drawn times are whole numbers from 1 up, so they give the full way.
    const Case cases[] = {
        {5.0f, {10, -20}},   // any drawn time: all the way
        {0.5f, {5, -10}},    // halfway
        {0.0f, {0, 0}},      // none of the way
        {-3.0f, {0, 0}},     // clamped below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spawnTime);
        engine.reset();
        out.str("");
        startControls(R"("NewOffset": [10, -20], "Mats": ["Path"])", 0.5);
        // Replaces the random start point drawn at enabling, so that the expected results can be
        // written down.
        controls().ActualOffset = {0, 0};
        controls().spawnTime = c.spawnTime;
        controls().PlayCurvedWorld();
        EXPECT_EQ(countLines("Curve"), 1);
        EXPECT_EQ(controls().Offset, c.expected);
        EXPECT_EQ(offsetOf("Path"), (Vec4{c.expected.x, c.expected.y, 0, 0}));
    }
}

TEST_F(CurvedControlsTest, SetRandomTimeChangesOnlyTheSpawnTime) {
    startControls(R"("Offset": [1, 1], "NewOffset": [2, 2], "Mats": ["Path"])", 0.5);
    const Vec2 actual = controls().ActualOffset;
    for (int i = 0; i < 50; ++i) {
        controls().SetRandomTime();
        const float t = controls().spawnTime;
        ASSERT_TRUE(t >= 1 && t <= 9 && t == std::floor(t)) << t;
    }
    EXPECT_EQ(controls().ActualOffset, actual);
    EXPECT_EQ(controls().NewOffset, (Vec2{2, 2}));
    // No frame has run since the start, so the material still shows the Offset that enabling
    // wrote.
    EXPECT_EQ(offsetOf("Path"), (Vec4{1, 1, 0, 0}));
}

}  // namespace
