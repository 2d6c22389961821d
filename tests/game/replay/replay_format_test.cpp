// The replay's bytes: what is written reads back the same, a replay has one
// byte form, and every kind of damage is one clear line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay_format.h"

namespace {

using replay::Replay;

// A won run with two taps on the same step (41) and its last tap one step before the end. The
// bytes of build and seed all differ within each number, so a wrong byte order would show. The
// level stays below 128 and so takes one byte, which the fixed offsets in the tests below rely on.
Replay sample() {
    Replay r;
    r.build = 0x0123456789abcdefULL;
    r.seed = 0xfedcba9876543210ULL;
    r.level = 3;
    r.won = true;
    r.paths = 3;
    r.steps = 1520;
    r.taps = {40, 41, 41, 300, 1519};
    return r;
}

TEST(ReplayFormat, WhatIsWrittenReadsBackTheSame) {
    const std::vector<Replay> cases = [] {
        std::vector<Replay> out{sample()};
        Replay none = sample();
        none.taps.clear();
        none.won = false;
        none.paths = 0;
        out.push_back(none);
        Replay big = sample();
        big.level = replay::kMaxLevel;
        big.paths = replay::kMaxLevel;
        big.steps = replay::kMaxSteps;
        // The limits are inclusive: a tap on step 0 and one on the very last step both have to
        // survive.
        big.taps = {0, replay::kMaxSteps};
        out.push_back(big);
        return out;
    }();
    for (const Replay& r : cases) {
        const auto bytes = replay::encodeReplay(r);
        const auto back = replay::decodeReplay(bytes);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, r);
        // Encoding the decoded replay again must give identical bytes, not just an equal replay.
        EXPECT_EQ(replay::encodeReplay(*back), bytes);
    }
}

TEST(ReplayFormat, AMinuteOfPlayTakesWellUnderAKilobyte) {
    // A tap every half second for a minute, at level 12.
    Replay r = sample();
    r.level = 12;
    r.steps = 3000;
    r.taps.clear();
    // Taps at 25, 50 and so on to 2975, 119 in all. As plain varints of their step numbers they
    // would take 5 + 114 x 2 = 233 bytes, so the bound holds only while taps are stored more
    // tightly than that.
    for (std::int64_t s = 25; s < 3000; s += 25) r.taps.push_back(s);
    EXPECT_LT(replay::encodeReplay(r).size(), 200u);
}

TEST(ReplayFormat, DamageIsOneClearLine) {
    const auto good = replay::encodeReplay(sample());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Changes one byte and leaves the old checksum in place. The magic, version and flags cases
    // therefore also hold that these fields are judged before the checksum. Byte 0 is in the
    // magic, 4 is the version, 14 lies in the seed, and 22 is the flags, right after the one-byte
    // level at 21.
    auto with = [&](std::size_t at, std::uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    auto padded = good;
    padded.push_back(7);
    // The enormous case is no replay either, yet the size error is expected: the size is judged
    // before the content.
    const std::vector<Case> cases{
        {"empty", {}, "not a replay"},
        {"other magic", with(0, 'Y'), "not a replay"},
        {"other version", with(4, 7), "replay version 7 is not read by this build"},
        {"cut in the header", {good.begin(), good.begin() + 10}, "damaged replay: truncated"},
        {"cut before the checksum", {good.begin(), good.end() - 2}, "damaged replay: truncated"},
        {"padded", padded, "damaged replay: 1 bytes after its end"},
        {"a bit of the seed flipped", with(14, static_cast<std::uint8_t>(good[14] ^ 4)),
         "damaged replay: checksum does not match"},
        {"unknown flags", with(22, 6), "damaged replay: unknown flags 6"},
        {"enormous", std::vector<std::uint8_t>(replay::kMaxReplayBytes + 1, 'Z'), "replay larger than 262144 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = replay::decodeReplay(c.bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

// A number has one form: a padded varint would let two copies of one run
// differ as bytes (and be posted as two runs).
TEST(ReplayFormat, OnlyTheShortestFormOfANumberIsRead) {
    Replay r = sample();
    r.taps = {};
    auto bytes = replay::encodeReplay(r);
    // Header 21 bytes, level 3 (one byte), flags; the level as 0x83 0x00 instead.
    std::vector<std::uint8_t> longer(bytes.begin(), bytes.begin() + 21);
    // 0x83 is the value 3 with the continuation bit set, and 0x00 adds nothing, so the pair still
    // means 3.
    longer.push_back(0x83);
    longer.push_back(0x00);
    // Skips the old level byte at 21 and keeps the rest with its old checksum, so the number has
    // to be refused before the checksum is compared.
    longer.insert(longer.end(), bytes.begin() + 22, bytes.end());
    const auto read = replay::decodeReplay(longer);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "damaged replay: malformed number for the level");
}

TEST(ReplayFormat, ALyingTapCountIsRefusedBeforeAnythingIsAllocated) {
    Replay r = sample();
    r.taps = {};
    auto bytes = replay::encodeReplay(r);
    // The tap count is the last byte before the checksum: claim 2^40 taps.
    std::vector<std::uint8_t> lying(bytes.begin(), bytes.end() - 5);
    // The five 0x80 bytes carry only zero bits, seven each; 0x20 then lands at bit 35, and 2^5 x
    // 2^35 = 2^40.
    for (const int b : {0x80, 0x80, 0x80, 0x80, 0x80, 0x20}) lying.push_back(static_cast<std::uint8_t>(b));
    lying.insert(lying.end(), {0, 0, 0, 0});
    const auto read = replay::decodeReplay(lying);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "damaged replay: truncated");
}

TEST(ReplayFormat, StepsBeyondFiveMinutesAPathAreRefused) {
    Replay r = sample();
    r.level = 1;
    r.paths = 1;
    r.taps = {};
    // The limit per path is 15000 steps, so this is 30001. The encoder writes it without
    // complaint; the range is the decoder's to judge.
    r.steps = 2 * replay::kMaxStepsPerPath + 1;
    const auto read = replay::decodeReplay(replay::encodeReplay(r));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "damaged replay: the steps 30001 is out of range");
}

TEST(ReplayFormat, Base64RoundTripsAndRefusesOtherText) {
    const auto bytes = replay::encodeReplay(sample());
    // Every length from empty to the whole replay, so each remainder by three, and with it each
    // form of padding, is covered.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(n));
        const auto back = replay::fromBase64(replay::toBase64(part));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, part);
    }
    // In turn: a length that is no multiple of four, padding before the end, too much padding, a
    // space, and a character outside the alphabet.
    for (const char* bad : {"abc", "ab=c", "a===", "ab c", "ab!d"}) EXPECT_FALSE(replay::fromBase64(bad)) << bad;
}

}  // namespace
