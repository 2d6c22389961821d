#pragma once
// Device-independent mixer state shared by every audio source, and the
// output backends that play it. Main thread only; nothing here locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/core/result.h"

namespace engine {

class AudioMixer;

// A handle to one voice. It goes stale when the voice ends, and a stale
// handle is ignored by every operation that takes one.
struct VoiceId {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;  // 0: never a voice
    bool isValid() const { return generation != 0; }
    friend bool operator==(VoiceId, VoiceId) = default;
};

// Where the mixed sound goes. The frame loop reaches it through
// AudioMixer::update, once per frame.
class AudioOutput {
public:
    virtual ~AudioOutput();
    // Fails when there is no device to play on, with one line saying why;
    // the engine then runs on without sound.
    virtual Status open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Keeps the output fed and moves the mixer's voices on by what was
    // played. frameSeconds is the game frame's length; a device that keeps
    // its own time ignores it.
    virtual void pump(AudioMixer& mixer, double frameSeconds) = 0;
    // Holds the device silent where it is (the window lost focus) and lets
    // it go on from there; pumps in between are ignored. Default: nothing
    // to hold.
    virtual void setPaused(bool /*paused*/) {}
};

// Headless output: no device, so voices move on by game time alone.
class NullAudioOutput final : public AudioOutput {
public:
    Status open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    void pump(AudioMixer& mixer, double frameSeconds) override;

private:
    bool open_ = false;
};

struct OpenALOutputDesc {
    int sampleRate = 44100;
    int framesPerBuffer = 1024;  // about 23 ms at 44.1 kHz
    int bufferCount = 4;         // queued ahead of the device; the latency
};

// The system's default sound device through OpenAL, streamed from
// AudioMixer::mix in a small ring of buffers.
std::unique_ptr<AudioOutput> makeOpenALAudioOutput(const OpenALOutputDesc& desc = {});

class AudioMixer {
public:
    static constexpr std::size_t kMaxVoices = 32;

    // Starts `clip` from its beginning at `gain` (0 = silent, 1 = as
    // recorded). A looping voice plays until stopped; a one-shot ends with
    // its clip. With every slot taken the oldest one-shot makes room; with
    // only loops playing nothing starts and the handle is invalid. The clip
    // must outlive the voice (see stopAll).
    VoiceId startClip(const AudioClip* clip, float gain, bool loop);
    void stop(VoiceId voice);
    void stopAll();
    void setGain(VoiceId voice, float gain);
    bool isPlaying(VoiceId voice) const;

    // Moves every voice on by `seconds` of playing time: one-shots that
    // reach their clip's end are over, loops wrap around.
    void advance(double seconds);
    std::size_t activeVoices() const;

    // Renders the next stereoOut.size() / 2 frames of all voices, interleaved
    // left/right, at `sampleRate`, without moving them on; the caller
    // advances by what it played. Clips of another rate are resampled. With
    // `aheadSeconds`, the frames from that far past where the voices are (a
    // one-shot that ends before it is silent).
    void mix(std::span<std::int16_t> stereoOut, int sampleRate, double aheadSeconds = 0) const;

    // Counts what a mix made ahead of time cannot know: voices started or
    // stopped and gains changed (voices ending with their clip are not
    // counted: a mix ahead has them end already).
    std::uint64_t changes() const { return changes_; }
    // Voices started since the last call begin `seconds` after the others'
    // present place (silent until then): an output that mixes ahead of its
    // clock starts them where its new mix starts, not part-way into them.
    void delayNewVoices(double seconds);

    // Not owned; null means no output. The frame loop calls update once per
    // frame: an open output is pumped, otherwise voices follow game time.
    void setOutput(AudioOutput* output) { output_ = output; }
    AudioOutput* output() const { return output_; }
    void update(double frameSeconds);

    // Whether streamed clips are decoded ahead of their voices (the default).
    // Off for a mixer whose sound no one hears or reads, such as a replay
    // check's: voices keep their time all the same, and a streamed clip
    // mixes silence past what was decoded before.
    void setStreamDecoding(bool on) { decodeStreams_ = on; }

private:
    struct Voice {
        const AudioClip* clip = nullptr;  // null: slot is free
        double position = 0.0;            // in frames of the clip, fractional; below 0 not begun
        float gain = 1.0f;
        bool loop = false;
        std::uint64_t startOrder = 0;  // larger is younger
        std::uint32_t generation = 0;
    };

    Voice* find(VoiceId voice);
    const Voice* find(VoiceId voice) const;
    void release(Voice& voice);

    std::array<Voice, kMaxVoices> voices_{};
    std::uint64_t nextOrder_ = 1;
    std::uint64_t changes_ = 0;
    std::uint64_t delayedBefore_ = 1;  // startOrder of the first voice delayNewVoices has not seen
    AudioOutput* output_ = nullptr;
    bool decodeStreams_ = true;
};

}  // namespace engine
