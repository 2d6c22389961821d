// The locale-free number text of the browser build against the standard
// library's own, on the inputs the scripts, scene files and options give.
#include "engine/core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <string>

namespace {

struct ParseCase {
    const char* text;
};

class ParseMatchesStd : public testing::TestWithParam<ParseCase> {};

// Runs for each float type because their ranges differ: "3.4e39" fits a double but is out of range
// for a float, so the two take different paths on the same text.
template <class Float>
void expectSameParse(const char* text) {
    const char* last = text + std::strlen(text);
    // Both start from the same odd value. A failed parse leaves the target untouched, so for "abc"
    // both must still hold -7, and a stray write would show.
    Float ours = -7, theirs = -7;
    const auto a = engine::portable::fromChars(text, last, ours);
    const auto b = std::from_chars(text, last, theirs, std::chars_format::general);
    EXPECT_EQ(a.ec, b.ec) << text;
    // Compares how much text was consumed, as offsets from the start. For "1e+" the exponent has
    // no digits, so only the "1" is taken and the offset is 1; for "7e+2x" it is 4.
    EXPECT_EQ(a.ptr - text, b.ptr - text) << text;
    // NaN is unequal to itself, so it needs its own check instead of the comparison below.
    if (std::isnan(theirs)) {
        EXPECT_TRUE(std::isnan(ours)) << text;
    } else {
        EXPECT_EQ(ours, theirs) << text;  // exact: both round correctly, or both leave the value alone
    }
}

TEST_P(ParseMatchesStd, DoubleAndFloat) {
    expectSameParse<double>(GetParam().text);
    expectSameParse<float>(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseMatchesStd,
                         testing::Values(ParseCase{"0"}, ParseCase{"12.5"}, ParseCase{"-3"}, ParseCase{".5"},
                                         ParseCase{"5."}, ParseCase{"0.02"}, ParseCase{"1e3"}, ParseCase{"2.5E-2"},
                                         ParseCase{"1e"}, ParseCase{"1e+"}, ParseCase{"7e+2x"}, ParseCase{"12x"},
                                         ParseCase{"+12"}, ParseCase{" 12"}, ParseCase{"-"}, ParseCase{"."},
                                         ParseCase{""}, ParseCase{"abc"}, ParseCase{"0x1p3"}, ParseCase{"inf"},
                                         ParseCase{"-Infinity"}, ParseCase{"infinit"}, ParseCase{"nan"},
                                         ParseCase{"NaN(abc_1)"}, ParseCase{"nan(x"}, ParseCase{"1e400"},
                                         ParseCase{"-1e400"}, ParseCase{"1e-400"}, ParseCase{"3.4e39"},
                                         ParseCase{"0.1000000000000000055511151231257827"},
                                         ParseCase{"123456789012345678901234567890"}, ParseCase{"1,5"}));

TEST(FixedText, MatchesStdAtTwoAndThreeDecimals) {
    // Many of these sit at or near a rounding edge. At two decimals 2.675 is stored slightly below
    // its written value and gives 2.67, while 0.125 is an exact tie. Negative zero has to keep its
    // sign.
    const double values[] = {0.0,     -0.0,   0.005,  0.015,   0.125, 2.675,  -1.005, 1.0 / 3.0,
                             123456.789, 1e15, -42.0, 0.0049, 9.995, 1e-7, 20.57};
    for (double v : values)
        for (int decimals : {2, 3}) {
            char ours[64], theirs[64];
            const auto a = engine::portable::toCharsFixed(ours, ours + sizeof ours, v, decimals);
            const auto b = std::to_chars(theirs, theirs + sizeof theirs, v, std::chars_format::fixed, decimals);
            ASSERT_EQ(a.ec, std::errc{});
            // Neither function writes a terminating zero, so the strings are built up to the
            // returned end pointers.
            EXPECT_EQ(std::string(ours, a.ptr), std::string(theirs, b.ptr)) << v << " at " << decimals;
        }
}

TEST(ShortestText, MatchesStdForFloats) {
    // Includes the largest float, the smallest normal one and a subnormal, and values where the
    // notation changes: 0.001 is as long in fixed as in scientific form and stays fixed, while
    // 0.0001 is shorter as 1e-04.
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.1f, 100.0f, 1e20f, 1.5e-7f, 123456.0f, 1234567.0f,
                                 12345678.0f, 1e-5f, 0.001f, 3.4028235e38f, 1.17549435e-38f, 1e-45f, 2.5f, 0.3f, 1e7f,
                                 1e8f, 1e9f, 0.0001f, 7e-5f, 65536.0f, 16777216.0f, 0.2f + 0.1f};
    // And a spread over the whole range, both signs.
    std::uint32_t bits = 12345u;
    // The seed is fixed and unsigned overflow wraps, so every run tests the same bit patterns and
    // a failure can be repeated.
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        // Random bits can also form infinities and NaNs, which are left out here.
        if (std::isfinite(f)) values.push_back(f);
    }
    for (float v : values) {
        char ours[64], theirs[64];
        const auto a = engine::portable::toCharsShortest(ours, ours + sizeof ours, v);
        const auto b = std::to_chars(theirs, theirs + sizeof theirs, v);
        ASSERT_EQ(a.ec, std::errc{});
        // Stops at the first mismatch, so one wrong rule does not print thousands of failures.
        ASSERT_EQ(std::string(ours, a.ptr), std::string(theirs, b.ptr)) << v;
    }
}

}  // namespace
