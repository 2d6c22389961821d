/*
 * Checks a component that glides a bend offset from one random target to the next and writes it
 * into the "_QOffset" vector of its listed materials. The tests predict the targets by running a
 * second generator with the same seed, then step the engine frame by frame and compare positions
 * along the glide. A new target is drawn only on the frame after an arrival. Pausing time,
 * freezing the component and setting the offset by hand are tested against the same timer, start
 * point and target.
 */
#include "world/CurveController.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "engine/core/random.h"
#include "support/scene_fixture.h"

namespace {

using engine::Vec2;
using engine::Vec4;

const char* kMaterials = R"({ "Path": { "color": [1,1,1,1], "vectors": { "_QOffset": [0,0,0,0] } },
                              "Wall": { "color": [1,0,0,1], "vectors": { "_QOffset": [0,0,0,0] } },
                              "Other": { "color": [0,0,1,1], "vectors": { "_QOffset": [9,9,9,9] } } })";

std::string sceneWith(const std::string& fields) {
    return R"({ "name": "curve", "objects": [ { "name": "CurvedWorld", "components": [
               { "class": "CurveController", )" + fields + R"( } ] } ] })";
}

class CurveControllerTest : public SceneFixture {
protected:
    // The log lines are what is tested, as a verbose run shows them.
    CurveControllerTest() { verboseOn = true; }
    void startCurve(const std::string& fields, double frameTime) {
        writeFile("assets/materials.json", kMaterials);
        start(sceneWith(fields), [](engine::Registry& r) { CurveController::registerClass(r); }, frameTime, kSeed);
    }
    CurveController& curve() { return first<CurveController>(); }
    // A missing vector reads as -1 in all four parts, a value no test here expects, so it fails
    // the comparison instead of passing for zero.
    Vec4 offsetOf(const std::string& name) { return material(name).vector("_QOffset").value_or(Vec4{-1, -1, -1, -1}); }

    // The targets the component draws: x before y, from the engine's one generator.
    struct Targets {
        // Seed and draw order match the component's, so next() returns the targets as the
        // component will pick them. This holds only while nothing else draws from the engine's
        // generator: one additional or swapped draw shifts the later targets.
        engine::Random random{kSeed};
        Vec2 rx, ry;
        Vec2 next() {
            const float x = random.range(rx.x, rx.y);
            const float y = random.range(ry.x, ry.y);
            return {x, y};
        }
    };

    static constexpr std::uint64_t kSeed = 12345;
};

void expectNear(Vec2 actual, Vec2 expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
}

TEST_F(CurveControllerTest, GlidesFromTargetToTargetInSpeedSeconds) {
    startCurve(R"("speed": 1, "randomRangeX": [-4, 6], "randomRangeY": [2, -3], "mat": ["Path", "Wall"])", 0.25);
    Targets targets{.rx = {-4, 6}, .ry = {2, -3}};
    const Vec2 t0 = targets.next();
    expectNear(curve().curOffset, t0, "start-up puts the bend on the first draw");
    EXPECT_EQ(offsetOf("Path"), (Vec4{t0.x, t0.y, 0, 0}));

    // The first frame finds the bend on its target: t0 becomes the start point.
    const Vec2 t1 = targets.next();
    const Vec2 t2 = targets.next();
    struct Step {
        float t;
        Vec2 from, to;
    };
    const Step steps[] = {
        {0.25f, t0, t1}, {0.5f, t0, t1}, {0.75f, t0, t1}, {1.0f, t0, t1},
        // Arrived on the frame before: the next glide starts here, a quarter in.
        {0.25f, t1, t2}, {0.5f, t1, t2},
    };
    int frame = 0;
    for (const Step& s : steps) {
        frames(1);
        ++frame;
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Vec2 expected = s.from + (s.to - s.from) * s.t;
        expectNear(curve().curOffset, expected, "curOffset");
        expectNear(curve().randOffset, s.to, "target");
        for (const char* name : {"Path", "Wall"}) {
            const Vec4 v = offsetOf(name);
            // Compared exactly, unlike the glide: the material must receive the very value held in
            // curOffset, with zeros in the two parts the bend does not use.
            EXPECT_EQ(v.x, curve().curOffset.x) << name;
            EXPECT_EQ(v.y, curve().curOffset.y) << name;
            EXPECT_EQ(v.z, 0.0f) << name;
            EXPECT_EQ(v.w, 0.0f) << name;
        }
    }
    EXPECT_EQ(offsetOf("Other"), (Vec4{9, 9, 9, 9})) << "unlisted materials are never written";
}

TEST_F(CurveControllerTest, ALongFrameLandsOnTheTargetAndTheNextGlideWaitsAFrame) {
    // 0.5 s / 0.2 s is 2.5, so without the clamp the bend would overshoot its target by one and a
    // half glides.
    startCurve(R"("speed": 0.2, "randomRangeX": [-10, 10], "randomRangeY": [-10, 10], "mat": ["Path"])", 0.5);
    Targets targets{.rx = {-10, 10}, .ry = {-10, 10}};
    targets.next();
    const Vec2 t1 = targets.next();
    const Vec2 t2 = targets.next();
    frames(1);
    expectNear(curve().curOffset, t1, "t is clamped to 1: on the target");
    EXPECT_EQ(curve().randOffset, t1) << "no new target in the frame that arrives";
    frames(1);
    expectNear(curve().curOffset, t2, "the second glide also lands in one frame");
    EXPECT_EQ(curve().randOffset, t2) << "the second target is drawn one frame later";
}

TEST_F(CurveControllerTest, ZeroRangesKeepEveryTargetAtZero) {
    startCurve(R"("speed": 0.5, "mat": ["Path"])", 0.1);
    for (int i = 0; i < 12; ++i) {
        // The overwrite shows that zero is written anew on each frame even though the bend does
        // not move.
        material("Path").setVector("_QOffset", {5, 5, 5, 5});
        frames(1);
        EXPECT_EQ(offsetOf("Path"), (Vec4{0, 0, 0, 0})) << "frame " << i;
    }
}

TEST_F(CurveControllerTest, EmptyMaterialListStillAdvancesTheGlide) {
    startCurve(R"("speed": 1, "randomRangeX": [1, 5], "randomRangeY": [1, 5], "mat": [])", 0.25);
    Targets targets{.rx = {1, 5}, .ry = {1, 5}};
    const Vec2 t0 = targets.next();
    const Vec2 t1 = targets.next();
    frames(2);
    expectNear(curve().curOffset, t0 + (t1 - t0) * 0.5f, "halfway after two frames");
    EXPECT_EQ(offsetOf("Path"), (Vec4{0, 0, 0, 0}));
    EXPECT_EQ(offsetOf("Wall"), (Vec4{0, 0, 0, 0}));
}

TEST_F(CurveControllerTest, ZeroFrameTimeHoldsTheOffsetAndRewritesIt) {
    startCurve(R"("speed": 1, "randomRangeX": [-3, 3], "randomRangeY": [-3, 3], "mat": ["Path"])", 0.25);
    frames(2);
    const Vec2 held = curve().curOffset;
    // With a time scale of 0 the frames still run, but their length is 0. The offset comes out of
    // the same timer unchanged, and writing it replaces the 7s.
    engine->setTimeScale(0);
    for (int i = 0; i < 5; ++i) {
        material("Path").setVector("_QOffset", {7, 7, 7, 7});
        frames(1);
        EXPECT_EQ(curve().curOffset, held);
        EXPECT_EQ(offsetOf("Path"), (Vec4{held.x, held.y, 0, 0})) << "rewritten unchanged";
    }
    engine->setTimeScale(1);
    Targets targets{.rx = {-3, 3}, .ry = {-3, 3}};
    const Vec2 t0 = targets.next();
    const Vec2 t1 = targets.next();
    frames(1);
    expectNear(curve().curOffset, t0 + (t1 - t0) * 0.75f, "the paused frames did not count");
}

TEST_F(CurveControllerTest, FreezingStopsTheClockAndWritesNothing) {
    startCurve(R"("speed": 1, "randomRangeX": [-8, 8], "randomRangeY": [-8, 8], "mat": ["Path"])", 0.25);
    Targets targets{.rx = {-8, 8}, .ry = {-8, 8}};
    const Vec2 t0 = targets.next();
    const Vec2 t1 = targets.next();
    frames(2);
    const Vec2 frozenAt = curve().curOffset;
    // Freezing differs from a zero time scale: the timer stops here too, but the materials are
    // also left alone, so the 3s stay.
    curve().isDead = true;
    for (int i = 0; i < 6; ++i) {
        material("Path").setVector("_QOffset", {3, 3, 3, 3});
        frames(1);
        EXPECT_EQ(curve().curOffset, frozenAt);
        EXPECT_EQ(offsetOf("Path"), (Vec4{3, 3, 3, 3})) << "nothing is written while frozen";
    }
    curve().isDead = false;
    frames(1);
    expectNear(curve().curOffset, t0 + (t1 - t0) * 0.75f, "resumes from the same timer and target");
    frames(1);
    expectNear(curve().curOffset, t1, "and arrives on time");
}

TEST_F(CurveControllerTest, ArrivalTestUsesTheSquaredToleranceStrictly) {
    struct Case {
        const char* name;
        float dx;
        bool arrives;
    };
    const Case cases[] = {
        {"on the target", 0.0f, true},
        {"just inside the tolerance", 9.9e-6f, true},
        {"exactly 1e-5 away: its square equals the bound", 1e-5f, false},
        {"outside", 2e-5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        // At speed 1000 a 0.5 s frame covers only 0.0005 of the glide, so the bend does not get
        // there by itself and the SetVector call below decides the distance.
        startCurve(R"("speed": 1000, "randomRangeY": [-5, 5], "mat": ["Path"])", 0.5);
        // x is drawn from a zero-width range, so t1.x is 0 and adding 1e-5 keeps its full
        // precision. Next to a number like 4 a float would round it.
        Targets targets{.rx = {0, 0}, .ry = {-5, 5}};
        const Vec2 t0 = targets.next();
        const Vec2 t1 = targets.next();
        const Vec2 t2 = targets.next();
        frames(1);  // gliding from t0 to t1
        // The bound on the squared distance is 1e-10. 9.9e-6 squared is about 9.8e-11 and counts
        // as arrived, while 1e-5 lands on the bound and does not.
        curve().SetVector({t1.x + c.dx, t1.y});
        frames(1);
        // On arrival a new glide starts at t1 and has run for 0.5 s of 1000. Otherwise the old one
        // goes on from t0 and has run for 1.0 s, as if the jump had not happened.
        const Vec2 expected = c.arrives ? t1 + (t2 - t1) * (0.5f / 1000) : t0 + (t1 - t0) * (1.0f / 1000);
        expectNear(curve().curOffset, expected, "next frame");
        EXPECT_EQ(curve().randOffset, c.arrives ? t2 : t1);
    }
}

TEST_F(CurveControllerTest, SetVectorJumpsForOneFrameUnlessFrozen) {
    startCurve(R"("speed": 2, "randomRangeX": [-1, 1], "randomRangeY": [-1, 1], "mat": ["Path", "Wall"])", 0.5);
    frames(1);
    const Vec2 target = curve().randOffset;
    curve().SetVector({40, -30});
    EXPECT_EQ(curve().curOffset, (Vec2{40, -30}));
    EXPECT_EQ(offsetOf("Wall"), (Vec4{40, -30, 0, 0}));
    // The next frame computes the bend from start point, target and timer, not from the current
    // offset, so the jump does not last.
    frames(1);
    EXPECT_NE(curve().curOffset, (Vec2{40, -30})) << "back on the glide";
    EXPECT_EQ(curve().randOffset, target) << "the glide's target is untouched";

    curve().isDead = true;
    // SetVector writes to the materials even while frozen, and no later frame replaces the value,
    // so it stays.
    curve().SetVector({-12.5f, 6});
    frames(3);
    EXPECT_EQ(curve().curOffset, (Vec2{-12.5f, 6}));
    EXPECT_EQ(offsetOf("Path"), (Vec4{-12.5f, 6, 0, 0}));
}

// A locale whose decimal separator is a comma, as on a German phone.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits, so a number formatted with this locale would read 1.234,57 where the
    // log must show 1234.57.
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(CurveControllerTest, SetVectorLogsTwoDecimalsWithAPointInAnyLocale) {
    startCurve(R"("mat": ["Path"])", 0.5);
    // The locale owns the facet and deletes it with its last copy. The global locale is
    // process-wide and is picked up by streams created from here on, hence the restore at the end.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    struct Case {
        Vec2 vec;
        const char* logged;
    };
    const Case cases[] = {
        {{1.5f, -2.0f}, "(1.50, -2.00)"},
        {{0, 0}, "(0.00, 0.00)"},
        {{1234.567f, -0.126f}, "(1234.57, -0.13)"},
        {{19.0f, -50.0f}, "(19.00, -50.00)"},
    };
    for (const Case& c : cases) {
        out.str("");
        curve().SetVector(c.vec);
        EXPECT_EQ(out.str(), std::string(c.logged) + "\n");
    }
    std::locale::global(previous);
}

}  // namespace
