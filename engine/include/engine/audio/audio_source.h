// An audio source on a scene object: a volume, a loop switch, an assigned clip
// that Play starts, and one-shots played over whatever the source plays.
//
// The source's voices end with it: when its object is switched off, removed or
// discarded by a scene reload. Changes of `volume` reach the playing assigned
// clip at once through SetVolume, and at the source's next frame step when the
// field is written directly; a one-shot keeps the loudness of its call.
#pragma once

#include <array>

#include "engine/audio/audio_mixer.h"
#include "engine/core/component.h"
#include "engine/core/registry.h"

namespace engine {

struct AudioClip;

class AudioSource : public Component {
public:
    float volume = 1;  // 0 to 1
    bool loop = false;
    const AudioClip* clip = nullptr;

    AudioSource() = default;
    // A copy plays nothing of what the original plays.
    AudioSource(const AudioSource& other);
    ~AudioSource() override;

    // Starts the assigned clip from its beginning, in place of what it played
    // before ("music CLIP" trace line); looping when `loop` is on. A looping
    // clip whose file has not come yet (AudioClip::waiting) starts when it
    // comes, unless the source was stopped meanwhile; anything else asked of
    // a waiting clip is silent.
    void Play();
    // Silences the source: the assigned clip and its one-shots.
    void Stop();
    // Plays a clip once at volume times `volumeScale`, read now ("sound CLIP SCALE").
    void PlayOneShot(const AudioClip* oneShot, float volumeScale = 1);
    void SetVolume(float value);
    // Whether the assigned clip is playing (a one-shot ends by itself; a loop
    // only when stopped).
    bool isPlaying() const;

    // The voice of the assigned clip, and how many one-shots still sound.
    VoiceId clipVoice() const { return clipVoice_; }
    int playingOneShots() const;

    void update() override;
    void onDisable() override;

    static void registerClass(Registry& registry);

private:
    static float gainOf(float value);
    void stopVoices();
    void syncVolume();

    VoiceId clipVoice_{};
    // The mixer has no more voices than this, so a source never loses track of one.
    std::array<VoiceId, AudioMixer::kMaxVoices> oneShots_{};
    std::size_t nextOneShot_ = 0;
    float appliedVolume_ = -1;
    const AudioClip* startWhenItComes_ = nullptr;  // a looping clip asked for before its file came
};

}  // namespace engine
