/*
 * Plays clips as voices in a fixed set of slots and sums them into interleaved 16-bit stereo.
 * startClip hands out an id made of slot and generation, and later calls look the voice up by it,
 * so an id whose voice has ended or been replaced has no effect. mix only reads the play
 * positions; advance moves them on. update first decodes streamed clips ahead and then lets time
 * pass, through the output if one is open. changes_ counts starts, stops and gain changes, but not
 * voices that run out by themselves.
 */
#include "engine/audio/audio_mixer.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace engine {

AudioOutput::~AudioOutput() = default;

namespace {

// How far a streamed clip is decoded for a voice at `position` (frames): a
// second beyond it, more than any output mixes ahead between two frames.
std::size_t decodeAhead(const AudioClip& clip, double position) {
    // A negative position, a voice still waiting to begin, counts as 0. At frame 24000 of a 48000
    // Hz clip the result is 72000.
    return static_cast<std::size_t>(std::max(0.0, position)) + static_cast<std::size_t>(clip.sampleRate);
}

}  // namespace

Status NullAudioOutput::open() {
    open_ = true;
    return {};
}

void NullAudioOutput::close() { open_ = false; }

// Nothing is heard, but time still passes, so one-shots end and loops wrap as they would with a
// device.
void NullAudioOutput::pump(AudioMixer& mixer, double frameSeconds) { mixer.advance(frameSeconds); }

// Takes the first free slot. When none is free, the one-shot that started earliest gives way; a
// loop is never displaced, so with a loop in each slot the call returns an empty id. A clip that
// is null, empty or without a sample rate gets an empty id too.
VoiceId AudioMixer::startClip(const AudioClip* clip, float gain, bool loop) {
    assert(clip != nullptr && "startClip needs a clip");
    assert(gain >= 0.0f && "a gain is never negative");
    if (clip == nullptr || clip->frames() == 0 || clip->sampleRate <= 0) return {};
    // The first second must be there before the voice can be mixed, as mix does not decode
    // anything itself.
    if (decodeStreams_) clip->decodeUpTo(decodeAhead(*clip, 0));

    Voice* slot = nullptr;
    for (Voice& v : voices_) {
        if (v.clip == nullptr) {
            slot = &v;
            break;
        }
    }
    if (slot == nullptr) {
        for (Voice& v : voices_) {
            if (!v.loop && (slot == nullptr || v.startOrder < slot->startOrder)) slot = &v;
        }
        if (slot == nullptr) return {};
        release(*slot);
    }

    // The new generation makes ids of the slot's earlier voices stale. Zero is skipped on
    // wrap-around, so no playing voice carries generation 0.
    if (++slot->generation == 0) slot->generation = 1;
    slot->clip = clip;
    slot->position = 0.0;
    slot->gain = gain;
    slot->loop = loop;
    // The order serves twice: to pick the oldest one-shot above, and to tell new voices from old
    // in delayNewVoices.
    slot->startOrder = nextOrder_++;
    ++changes_;
    return {static_cast<std::uint32_t>(slot - voices_.data()), slot->generation};
}

// The clip test matters as well as the generation: release leaves the generation as it was, so a
// stopped voice's id would still match until the slot is reused.
AudioMixer::Voice* AudioMixer::find(VoiceId voice) {
    if (voice.slot >= voices_.size()) return nullptr;
    Voice& v = voices_[voice.slot];
    return v.clip != nullptr && v.generation == voice.generation ? &v : nullptr;
}

const AudioMixer::Voice* AudioMixer::find(VoiceId voice) const { return const_cast<AudioMixer*>(this)->find(voice); }

void AudioMixer::release(Voice& voice) { voice.clip = nullptr; }

void AudioMixer::stop(VoiceId voice) {
    if (Voice* v = find(voice)) {
        release(*v);
        ++changes_;
    }
}

void AudioMixer::stopAll() {
    for (Voice& v : voices_) {
        if (v.clip != nullptr) ++changes_;
        release(v);
    }
}

void AudioMixer::setGain(VoiceId voice, float gain) {
    assert(gain >= 0.0f && "a gain is never negative");
    if (Voice* v = find(voice); v != nullptr && v->gain != gain) {
        v->gain = gain;
        ++changes_;
    }
}

bool AudioMixer::isPlaying(VoiceId voice) const { return find(voice) != nullptr; }

void AudioMixer::advance(double seconds) {
    assert(seconds >= 0.0 && "time does not run backwards");
    for (Voice& v : voices_) {
        if (v.clip == nullptr) continue;
        const double frames = static_cast<double>(v.clip->frames());
        // Positions count frames of the clip, not of the output: half a second of a 44100 Hz clip
        // is 22050 frames at any output rate.
        v.position += seconds * v.clip->sampleRate;
        if (v.position < frames) continue;
        // A loop keeps its overshoot so that it stays in time: position 1050 in a clip of 1000
        // frames goes on at 50.
        if (v.loop)
            v.position = std::fmod(v.position, frames);
        else
            release(v);
    }
}

// Moves voices started since the last call back in time; mix plays a negative position as silence.
// A delay of 0.02 s puts a fresh 48000 Hz voice at -960. Moving delayedBefore_ up afterwards makes
// sure that no voice is delayed twice.
void AudioMixer::delayNewVoices(double seconds) {
    assert(seconds >= 0.0);
    for (Voice& v : voices_)
        if (v.clip != nullptr && v.startOrder >= delayedBefore_) v.position -= seconds * v.clip->sampleRate;
    delayedBefore_ = nextOrder_;
}

std::size_t AudioMixer::activeVoices() const {
    return static_cast<std::size_t>(
        std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.clip != nullptr; }));
}

// Overwrites the buffer with what is heard aheadSeconds after the current positions, resampling
// each clip to the output rate.
void AudioMixer::mix(std::span<std::int16_t> stereoOut, int sampleRate, double aheadSeconds) const {
    assert(stereoOut.size() % 2 == 0 && "stereo output holds whole frames");
    assert(sampleRate > 0);
    assert(aheadSeconds >= 0.0 && "a mix ahead is never behind");
    if (sampleRate <= 0) return;

    // Blocks keep the accumulator on the stack: mixing never allocates.
    constexpr std::size_t kBlockFrames = 256;
    float acc[2 * kBlockFrames];
    const std::size_t totalFrames = stereoOut.size() / 2;

    for (std::size_t blockStart = 0; blockStart < totalFrames; blockStart += kBlockFrames) {
        // The last block may be short: 600 frames are mixed as 256, 256 and 88.
        const std::size_t count = std::min(kBlockFrames, totalFrames - blockStart);
        std::fill(acc, acc + 2 * count, 0.0f);

        for (const Voice& v : voices_) {
            if (v.clip == nullptr || v.gain == 0.0f) continue;
            const AudioClip& clip = *v.clip;
            const std::size_t frames = clip.frames();
            const double length = static_cast<double>(frames);
            // Clip frames per output frame: a 22050 Hz clip in a 44100 Hz output moves on by 0.5.
            const double step = static_cast<double>(clip.sampleRate) / sampleRate;
            // Worked out anew for each block from the stored position, since the voice itself must
            // not change here.
            double pos = v.position + aheadSeconds * clip.sampleRate + static_cast<double>(blockStart) * step;
            if (pos >= length) {
                if (!v.loop) continue;
                pos = std::fmod(pos, length);
            }
            std::size_t i = 0;
            if (pos < 0.0) {
                // Not begun yet: silent until its start.
                const double wait = std::ceil(-pos / step);
                // The wait is in output frames, rounded up. At position -2.5 with step 1 it is 3,
                // so mixing begins at i = 3 with position 0.5. A voice that starts after this
                // block is left to a later one.
                if (wait >= static_cast<double>(count)) continue;
                i = static_cast<std::size_t>(wait);
                // Rounding could leave a tiny negative value, which must not reach the cast to an
                // unsigned index below.
                pos = std::max(0.0, pos + wait * step);
            }
            const std::size_t ch = static_cast<std::size_t>(clip.channels);
            const std::int16_t* s = clip.samples.data();
            // A streamed clip plays silence past what is decoded (never
            // reached while the frames keep decoding ahead).
            const std::size_t decoded = clip.samples.size() / ch;
            // A mono clip feeds the same sample to both sides; channels after the second are not
            // read.
            const std::size_t right = ch > 1 ? 1 : 0;

            for (; i < count; ++i) {
                const std::size_t i0 = static_cast<std::size_t>(pos);
                // Interpolation also needs the following frame, so a partly decoded clip stops one
                // frame early. Once everything is decoded the test no longer applies and the last
                // frame plays.
                if (i0 + 1 >= decoded && decoded < frames) break;
                const float frac = static_cast<float>(pos - static_cast<double>(i0));
                std::size_t i1 = i0 + 1;
                // Past the last frame a loop reads its start again and a
                // one-shot fades into silence.
                const bool inside = i1 < frames;
                if (!inside && v.loop) i1 = 0;
                const float l0 = s[i0 * ch];
                const float r0 = s[i0 * ch + right];
                const float l1 = inside || v.loop ? static_cast<float>(s[i1 * ch]) : 0.0f;
                const float r1 = inside || v.loop ? static_cast<float>(s[i1 * ch + right]) : 0.0f;
                // Linear interpolation: position 10.25 takes three quarters of frame 10 and one
                // quarter of frame 11.
                acc[2 * i] += v.gain * (l0 + (l1 - l0) * frac);
                acc[2 * i + 1] += v.gain * (r0 + (r1 - r0) * frac);

                pos += step;
                if (pos >= length) {
                    if (!v.loop) break;
                    pos -= length;
                    // Only needed when one step is longer than the whole clip, so that a single
                    // subtraction is not enough.
                    if (pos >= length) pos = std::fmod(pos, length);
                }
            }
        }

        std::int16_t* out = stereoOut.data() + 2 * blockStart;
        for (std::size_t i = 0; i < 2 * count; ++i) {
            // Voices are summed in float and limited only here, since the sum may well leave the
            // 16-bit range on the way.
            const float clamped = std::clamp(acc[i], -32768.0f, 32767.0f);
            out[i] = static_cast<std::int16_t>(std::lrint(clamped));
        }
    }
}

void AudioMixer::update(double frameSeconds) {
    // Streamed clips are decoded a second ahead of where their voices play.
    if (decodeStreams_)
        for (const Voice& v : voices_)
            if (v.clip && v.clip->streamed()) v.clip->decodeUpTo(decodeAhead(*v.clip, v.position));
    // Just one branch may let time pass. The silent output's pump calls advance itself, so a
    // second advance here would run the voices at double speed.
    if (output_ != nullptr && output_->isOpen())
        output_->pump(*this, frameSeconds);
    else
        advance(frameSeconds);
}

}  // namespace engine
