// The shared random generator: ranges, coverage and a fixed sequence.
#include "engine/core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

#include "support.h"

namespace coretest {
namespace {

// The low end is included and the high end is not, so {-3, 4} stands for the seven values -3 to 3.
struct IntRange {
    std::int32_t low, high;
};

class CoreRandomInt : public ::testing::TestWithParam<IntRange> {};

// The 20000 draws are counted per value. The widest range in the table has 100 values, so its even
// share is 200 and the bar is 100. {0, 3} works out as 20000 / 3 = 6666, halved to 3333.
TEST_P(CoreRandomInt, ExcludesTheUpperBoundAndCoversEveryValue) {
    const auto [low, high] = GetParam();
    engine::Random r(7);
    std::map<std::int32_t, int> seen;
    for (int i = 0; i < 20000; ++i) {
        const std::int32_t v = r.range(low, high);
        ASSERT_GE(v, low);
        ASSERT_LT(v, high);
        ++seen[v];
    }
    // The bounds were asserted on each draw, so a count equal to the width means that no value was
    // missed. {10, 17} needs 7 entries.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(high - low));
    // Roughly even: no value below half its share.
    for (const auto& [v, n] : seen) EXPECT_GT(n, 20000 / (high - low) / 2) << v;
}

INSTANTIATE_TEST_SUITE_P(Table, CoreRandomInt,
                         ::testing::Values(IntRange{0, 1}, IntRange{0, 2}, IntRange{0, 3}, IntRange{-3, 4},
                                           IntRange{10, 17}, IntRange{-100, -90}, IntRange{0, 100}));

// A range whose high end is not above its low end has nothing to draw from, and the low end comes
// back even when the ends are swapped, as in (9, 2).
TEST(CoreRandom, EmptyIntegerRangeGivesTheLowEnd) {
    engine::Random r(3);
    EXPECT_EQ(r.range(5, 5), 5);
    EXPECT_EQ(r.range(9, 2), 9);
}

// The width here is 4294967295, which does not fit in a signed 32-bit integer. Subtracting the
// ends in that type would overflow, so both signs are looked for as well as the upper bound.
TEST(CoreRandom, FullIntegerRangeStaysBelowTheTop) {
    engine::Random r(11);
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    bool negative = false, positive = false;
    for (int i = 0; i < 1000; ++i) {
        const std::int32_t v = r.range(lo, hi);
        ASSERT_LT(v, hi);
        negative |= v < 0;
        positive |= v > 0;
    }
    EXPECT_TRUE(negative && positive);
}

struct FloatRange {
    float low, high;
};

class CoreRandomFloat : public ::testing::TestWithParam<FloatRange> {};

// Unlike the integer form, a float range may return its high end, hence ASSERT_LE.
TEST_P(CoreRandomFloat, StaysWithinBothEndsAndReachesNearThem) {
    const auto [low, high] = GetParam();
    engine::Random r(5);
    // Each extreme starts at the opposite end, so draws can only move it outwards from there.
    float mn = high, mx = low;
    for (int i = 0; i < 50000; ++i) {
        const float v = r.range(low, high);
        ASSERT_GE(v, low);
        ASSERT_LE(v, high);
        mn = std::min(mn, v);
        mx = std::max(mx, v);
    }
    const float span = high - low;
    // With even coverage about 50 of the 50000 draws fall in each thousandth of the span. For
    // {100, 1000} the allowed gap is 0.9.
    EXPECT_LT(mn - low, span * 0.001f);
    EXPECT_LT(high - mx, span * 0.001f);
}

INSTANTIATE_TEST_SUITE_P(Table, CoreRandomFloat,
                         ::testing::Values(FloatRange{0, 1}, FloatRange{-2, 2}, FloatRange{0.5f, 0.75f},
                                           FloatRange{-10, -3}, FloatRange{100, 1000}));

TEST(CoreRandom, FloatRangeOfOnePointGivesThatPoint) {
    engine::Random r(5);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.range(2.5f, 2.5f), 2.5f);
}

TEST(CoreRandom, SameSeedSameSequenceOtherSeedOtherSequence) {
    engine::Random a(123), b(123), c(124);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const auto x = a.next();
        EXPECT_EQ(x, b.next());
        // The |= does not short-circuit, so c moves on in step with a and b even after a
        // difference was found.
        differs |= x != c.next();
    }
    EXPECT_TRUE(differs);
    // By now a has made a hundred draws; reseeding has to discard that state and match a new
    // generator.
    a.reseed(123);
    engine::Random fresh(123);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.range(0, 1000), fresh.range(0, 1000));
}

// The cross-platform guard: these numbers must come out everywhere.
TEST(CoreRandom, FixedSequenceForSeed42) {
    engine::Random raw(42);
    const std::uint32_t expected[] = {0x713066eau, 0x3c7a0d56u, 0xf424216au, 0x25c89145u,
                                      0x43e7ef3eu, 0x90cff60cu, 0x52320591u, 0x53dfbcb8u};
    for (std::uint32_t e : expected) EXPECT_EQ(raw.next(), e);

    // A new generator from the same seed keeps this list independent of the draws above. The
    // numbers also fix how a range uses the raw output, so a change there breaks them even if
    // next() stays the same.
    engine::Random ints(42);
    const std::int32_t expectedInts[] = {82, 66, 54, 81, 34, 44, 37, 68, 36, 96};
    for (std::int32_t e : expectedInts) EXPECT_EQ(ints.range(0, 100), e);

    engine::Random floats(42);
    const float expectedFloats[] = {-0.6218727827072144f, -0.04647517204284668f, -0.717759370803833f,
                                    0.5669288635253906f};
    for (float e : expectedFloats) EXPECT_EQ(floats.range(-1.0f, 1.0f), e);
}

TEST(CoreRandom, TheEnginesGeneratorTakesTheSeed) {
    // The directory and the streams are declared before the engine, so they are destroyed after
    // it.
    TempDir dir;
    std::ostringstream out, err;
    engine::EngineDesc desc{
        .assetDir = testAssetDir(),
        .dataDir = dir.path(),
        .seed = 42,
        .out = &out,
        .err = &err,
    };
    engine::Engine e(std::move(desc));
    // This is the first number of the raw sequence for seed 42 above, so nothing may draw from the
    // engine's generator before this call.
    EXPECT_EQ(e.random().next(), 0x713066eau);
}

}  // namespace
}  // namespace coretest
