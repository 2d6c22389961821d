// What the browser's sound output hands to its audio thread, and when.
//
// The page's sound is mixed on the main thread (AudioMixer::mix) and played
// by an AudioWorklet on the audio thread (mix_player.worklet.js). Every block
// is stamped with the frame where it starts on the audio context's clock (in
// frames of the mix's rate), and stands for everything from there on: the
// worklet plays what is stamped for the moment it plays, silence where
// nothing is, and drops what it held past a block's start when the block
// comes. So it keeps no time of its own, and what was handed over can be
// mixed again.
//
// The voices follow the clock (moved on by what the context played). The mix
// is kept `framesAhead` past it, a block at a time, so that a long frame is
// ridden out; when the mix changed since (a sound started, a voice stopped,
// a volume changed: AudioMixer::changes), the stretch from `framesMargin`
// past the clock is mixed again and handed over in place of what was there,
// so that a new sound is heard a margin after its frame (from its start:
// AudioMixer::delayNewVoices), however far ahead the mix was made. Each
// hand-over is one message to the audio thread, and a message costs the main
// thread a fixed price, so in a steady mix there are few (about five a second
// with the web output's blocks).
//
// Portable (no browser call): the web output gives it the clock and a sink,
// the tests give it theirs. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

class AudioMixer;

namespace webaudio {

struct FeedDesc {
    int sampleRate = 22050;
    // Mixed at a time when the mix runs low: 186 ms at 22.05 kHz.
    int framesPerBlock = 4096;
    // How far past the clock the mix is kept at least: the longest frame
    // ridden out without a gap.
    int framesAhead = 4096;
    // Where the mix starts past the clock (the first block, after a gap, a
    // change): room for the message to reach the audio thread before its
    // moment. About what a new sound waits to be heard (23 ms).
    int framesMargin = 512;
};

// Where mixed blocks go: interleaved stereo frames to play from frame `at`
// of the context's clock on, in place of anything handed over for there.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual void send(std::span<const std::int16_t> stereo, std::int64_t at) = 0;
};

class BlockFeed {
public:
    explicit BlockFeed(const FeedDesc& desc);

    // `playing`: the frame the context plays now. Moves the voices on to it,
    // then mixes and hands over at most one block of sound (several blocks'
    // worth when it has to): what is needed to keep the lead, or, after a
    // change of the mix, everything from the margin on. When the clock has
    // passed what was handed over (a frame longer than the lead), the mix
    // takes up a margin past the clock; the stretch in between plays silent.
    // Never allocates.
    void feed(AudioMixer& mixer, std::int64_t playing, BlockSink& sink);

    // The first frame not handed over yet; the clock's frames that had none
    // (gaps after long frames, not counting the start).
    std::int64_t written() const { return written_; }
    std::int64_t silent() const { return silent_; }

private:
    FeedDesc desc_;
    bool started_ = false;
    std::int64_t clock_ = 0;  // where the voices are
    std::int64_t written_ = 0;
    std::int64_t silent_ = 0;
    std::uint64_t changes_ = 0;          // the mixer's changes as of the last mix
    std::vector<std::int16_t> scratch_;  // room for the most one call mixes
};

}  // namespace webaudio
}  // namespace engine
