#include "block_feed.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "engine/audio/audio_mixer.h"

namespace engine::webaudio {

BlockFeed::BlockFeed(const FeedDesc& desc) : desc_(desc) {
    assert(desc.sampleRate > 0 && desc.framesPerBlock > 0);
    assert(desc.framesMargin >= 0 && desc.framesMargin < desc.framesAhead);
    // One call mixes at most from the clock itself to the lead, in whole blocks.
    const int most = (desc.framesAhead + desc.framesPerBlock - 1) / desc.framesPerBlock;
    scratch_.assign(static_cast<std::size_t>(most) * static_cast<std::size_t>(desc.framesPerBlock) * 2, 0);
}

void BlockFeed::feed(AudioMixer& mixer, std::int64_t playing, BlockSink& sink) {
    const double rate = desc_.sampleRate;
    const std::int64_t margin = desc_.framesMargin;
    if (!started_) {
        started_ = true;
        clock_ = playing;
        written_ = playing + margin;
        changes_ = mixer.changes();
    }
    std::int64_t from = written_;
    if (written_ < playing) {
        // The clock went past the mix: that stretch played silent.
        silent_ += playing + margin - written_;
        from = playing + margin;
    }
    const bool changed = mixer.changes() != changes_;
    if (changed) from = std::min(from, playing + margin);
    changes_ = mixer.changes();
    const bool mixes = changed || from != written_ || written_ - playing < desc_.framesAhead;
    // Sounds started since the last mix (in the frame now ending, or before
    // the first) begin where this mix does; then every voice goes where the
    // clock is (a clock that went back, a context made again, starts over
    // from where they are).
    if (mixes) mixer.delayNewVoices(static_cast<double>(from - std::min(clock_, playing)) / rate);
    if (playing > clock_) mixer.advance(static_cast<double>(playing - clock_) / rate);
    clock_ = playing;
    if (!mixes) return;

    const std::int64_t block = desc_.framesPerBlock;
    const std::int64_t blocks = std::max<std::int64_t>(1, (playing + desc_.framesAhead - from + block - 1) / block);
    const std::size_t frames = static_cast<std::size_t>(blocks * block);
    assert(frames * 2 <= scratch_.size());
    const std::span<std::int16_t> out(scratch_.data(), frames * 2);
    mixer.mix(out, desc_.sampleRate, static_cast<double>(from - playing) / rate);
    sink.send(out, from);
    written_ = from + blocks * block;
}

}  // namespace engine::webaudio
