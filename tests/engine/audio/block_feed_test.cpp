// The browser's sound feed: what reaches the audio thread, where on the
// context's clock, and how the voices keep to that clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "block_feed.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "support/allocation_count.h"

namespace {

using engine::AudioClip;
using engine::AudioMixer;
using engine::webaudio::BlockFeed;
using engine::webaudio::BlockSink;
using engine::webaudio::FeedDesc;

constexpr FeedDesc kDesc{.sampleRate = 22050, .framesPerBlock = 1024, .framesAhead = 2048, .framesMargin = 512};

// A mono clip at the mix's rate whose frame i holds i % 1000 + 1: any
// sample of the mix tells which frame of the clip a voice was at.
AudioClip rampClip(std::size_t frames) {
    AudioClip clip;
    clip.name = "ramp";
    clip.sampleRate = kDesc.sampleRate;
    clip.channels = 1;
    for (std::size_t i = 0; i < frames; ++i) clip.samples.push_back(static_cast<std::int16_t>(i % 1000 + 1));
    return clip;
}

// Keeps every block as the audio thread would get it: the left channel.
struct Recorder final : BlockSink {
    struct Block {
        std::int64_t at;
        std::vector<std::int16_t> left;
    };
    std::vector<Block> blocks;
    void send(std::span<const std::int16_t> stereo, std::int64_t at) override {
        Block b{at, {}};
        for (std::size_t i = 0; i < stereo.size(); i += 2) b.left.push_back(stereo[i]);
        blocks.push_back(std::move(b));
    }
    // What plays at clock frame `frame`, or -1 where nothing is: each block
    // stands for everything from its start on, as in the worklet.
    int at(std::int64_t frame) const {
        for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
            if (b->at > frame) continue;
            if (frame < b->at + static_cast<std::int64_t>(b->left.size()))
                return b->left[static_cast<std::size_t>(frame - b->at)];
            return -1;
        }
        return -1;
    }
};

std::int64_t clockAt(std::int64_t start, double ms) {
    return start + static_cast<std::int64_t>(ms * kDesc.sampleRate / 1000);
}

// The clock moving on by frames of these lengths (ms), the mix unchanged:
// the lead holds through each, the blocks follow one another with neither
// hole nor overlap, and the loop started before the first mix plays from its
// first frame a margin past the clock it was started at.
TEST(WebAudioFeed, KeepsTheLeadAndTheVoiceOnTheClock) {
    struct Case {
        const char* name;
        std::vector<double> frameMs;
    };
    const std::vector<Case> cases = {
        {"steady 60 Hz", std::vector<double>(120, 1000.0 / 60)},
        {"uneven frames up to the lead", {16.7, 33.3, 8.0, 90.0, 16.7, 1.0, 1.0, 92.0, 50.0, 16.7, 16.7, 16.7, 70.0}},
        {"several frames within one block", std::vector<double>(40, 4.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioClip clip = rampClip(3000);
        AudioMixer mixer;
        mixer.startClip(&clip, 1.0f, /*loop=*/true);
        BlockFeed feed(kDesc);
        Recorder sink;
        const std::int64_t start = 44100;  // the context has run for two seconds already
        double clockMs = 0;
        feed.feed(mixer, start, sink);
        for (double ms : c.frameMs) {
            clockMs += ms;
            const std::int64_t playing = clockAt(start, clockMs);
            feed.feed(mixer, playing, sink);
            EXPECT_GE(feed.written() - playing, kDesc.framesAhead);
            EXPECT_LT(feed.written() - playing, kDesc.framesAhead + kDesc.framesPerBlock);
        }
        ASSERT_FALSE(sink.blocks.empty());
        EXPECT_EQ(sink.blocks.front().at, start + kDesc.framesMargin);
        std::int64_t next = sink.blocks.front().at;
        for (const auto& b : sink.blocks) {
            EXPECT_EQ(b.at, next) << "a hole or an overlap between blocks";
            EXPECT_EQ(b.left.size() % kDesc.framesPerBlock, 0u);
            next = b.at + static_cast<std::int64_t>(b.left.size());
        }
        EXPECT_EQ(feed.silent(), 0);
        for (std::int64_t f = start + kDesc.framesMargin; f < feed.written(); f += 97)
            ASSERT_EQ(sink.at(f), (f - start - kDesc.framesMargin) % 3000 % 1000 + 1) << "clock frame " << f;
    }
}

// A change of the mix in a frame ending at clock frame p is heard from p +
// margin on, however far ahead the mix had been handed over: that stretch
// is mixed again and takes the place of the old one. A sound started then
// plays from its first frame there; the loop under it keeps its place.
TEST(WebAudioFeed, AChangeIsHeardAMarginAfterItsFrame) {
    const AudioClip loop = rampClip(3000);
    AudioClip shot = rampClip(0);
    for (int j = 0; j < 3000; ++j) shot.samples.push_back(static_cast<std::int16_t>(10000 + j));
    const auto loopAt = [](std::int64_t f) { return static_cast<int>((f - kDesc.framesMargin) % 3000 % 1000 + 1); };
    struct Case {
        const char* name;
        void (*change)(AudioMixer&, engine::VoiceId loopVoice, const AudioClip& shot);
        int (*after)(int loopValue, std::int64_t sinceChange);  // what plays from the change's margin on
    };
    const Case cases[] = {
        {"a one-shot starts", [](AudioMixer& m, engine::VoiceId, const AudioClip& s) { m.startClip(&s, 1.0f, false); },
         [](int v, std::int64_t j) { return j < 3000 ? v + 10000 + static_cast<int>(j) : v; }},
        {"the loop stops", [](AudioMixer& m, engine::VoiceId l, const AudioClip&) { m.stop(l); },
         [](int, std::int64_t) { return 0; }},
        {"the loop is muted", [](AudioMixer& m, engine::VoiceId l, const AudioClip&) { m.setGain(l, 0.0f); },
         [](int, std::int64_t) { return 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioMixer mixer;
        const engine::VoiceId loopVoice = mixer.startClip(&loop, 1.0f, true);
        BlockFeed feed(kDesc);
        Recorder sink;
        std::int64_t playing = 0;
        for (; playing < 10000; playing += 367) feed.feed(mixer, playing, sink);
        const std::size_t before = sink.blocks.size();
        const std::int64_t handedBefore = feed.written();
        c.change(mixer, loopVoice, shot);
        feed.feed(mixer, playing, sink);
        const std::int64_t from = playing + kDesc.framesMargin;
        ASSERT_EQ(sink.blocks.size(), before + 1);
        EXPECT_EQ(sink.blocks.back().at, from);
        EXPECT_LT(from, handedBefore) << "nothing was handed over past the change";
        for (playing += 367; playing < 20000; playing += 367) feed.feed(mixer, playing, sink);
        for (std::int64_t f = from - 300; f < from; ++f) ASSERT_EQ(sink.at(f), loopAt(f)) << "clock frame " << f;
        for (std::int64_t f = from; f < feed.written(); f += 7)
            ASSERT_EQ(sink.at(f), c.after(loopAt(f), f - from)) << "clock frame " << f;
    }
}

// A frame longer than the lead (the page's tab was busy): the stretch the
// clock passed played silent, the voices went on with the clock, and the mix
// takes up again a margin past it. A one-shot that ended meanwhile is over.
TEST(WebAudioFeed, AfterAGapTheMixTakesUpWhereTheClockIs) {
    const AudioClip loop = rampClip(30000);
    const AudioClip shot = rampClip(4000);
    AudioMixer mixer;
    mixer.startClip(&loop, 1.0f, true);
    const engine::VoiceId oneShot = mixer.startClip(&shot, 0.0f, false);
    BlockFeed feed(kDesc);
    Recorder sink;
    feed.feed(mixer, 0, sink);
    const std::int64_t handed = feed.written();
    const std::int64_t late = handed + 11025;  // half a second past the end of the mix
    feed.feed(mixer, late, sink);
    EXPECT_EQ(feed.silent(), late + kDesc.framesMargin - handed);
    EXPECT_EQ(sink.blocks.back().at, late + kDesc.framesMargin);
    EXPECT_EQ(sink.at(late), -1);
    for (std::int64_t f = late + kDesc.framesMargin; f < feed.written(); f += 101)
        ASSERT_EQ(sink.at(f), (f - kDesc.framesMargin) % 1000 + 1) << "clock frame " << f;
    EXPECT_FALSE(mixer.isPlaying(oneShot));
    EXPECT_GE(feed.written() - late, kDesc.framesAhead);
}

// Before the player's first touch the context's clock stands: the lead is
// mixed once and the voices wait; when the clock runs they go on from there.
TEST(WebAudioFeed, AStandingClockHoldsTheVoices) {
    const AudioClip clip = rampClip(20000);
    AudioMixer mixer;
    const engine::VoiceId voice = mixer.startClip(&clip, 1.0f, false);
    BlockFeed feed(kDesc);
    Recorder sink;
    for (int i = 0; i < 100; ++i) feed.feed(mixer, 0, sink);
    ASSERT_EQ(sink.blocks.size(), 1u);
    const std::int64_t held = feed.written();
    EXPECT_TRUE(mixer.isPlaying(voice));
    feed.feed(mixer, 1000, sink);
    ASSERT_EQ(sink.blocks.size(), 2u);
    EXPECT_EQ(sink.blocks[1].at, held);
    EXPECT_EQ(sink.at(held), (held - kDesc.framesMargin) % 1000 + 1);
}

TEST(WebAudioFeed, FeedingAllocatesNothing) {
    const AudioClip clip = rampClip(5000);
    const AudioClip shot = rampClip(500);
    AudioMixer mixer;
    mixer.startClip(&clip, 1.0f, true);
    BlockFeed feed(kDesc);
    struct Counter final : BlockSink {
        int blocks = 0;
        void send(std::span<const std::int16_t>, std::int64_t) override { ++blocks; }
    } sink;
    feed.feed(mixer, 0, sink);
    const std::uint64_t before = allocationCount();
    for (std::int64_t t = 0; t < 22050 * 10; t += 367) {
        if (t % 3670 == 0) mixer.startClip(&shot, 0.5f, false);
        feed.feed(mixer, t, sink);
    }
    feed.feed(mixer, 22050 * 20, sink);  // and after a gap
    EXPECT_EQ(allocationCount() - before, 0u);
    EXPECT_GT(sink.blocks, 200);
}

}  // namespace
