/*
 * Plays one main clip and overlapping one-shots through the mixer of the object's world, keeping
 * only voice ids. The mixer is looked up anew at each use, and without one the calls play nothing.
 * The volume field may be changed directly: update compares it with appliedVolume_ and passes a
 * difference on to the main voice. update also starts a looping clip whose file was still awaited
 * when Play was called. Stop, disabling and destruction all go through stopVoices.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/audio/audio_system.h"
#include "engine/audio/clip_assets.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/trace.h"
#include "engine/core/world.h"

namespace engine {

namespace {
// The mixer of the world the source's object lives in, or null (templates,
// loose objects, a world without sound).
AudioMixer* mixerOf(const GameObject& object) {
    const Scene* scene = object.scene();
    AudioSystem* audio = scene ? scene->world().find<AudioSystem>() : nullptr;
    return audio ? &audio->mixer() : nullptr;
}
}  // namespace

// Only the settings are copied. With the voice ids copied as well, destroying the copy would
// silence the original.
AudioSource::AudioSource(const AudioSource& other)
    : Component(other), volume(other.volume), loop(other.loop), clip(other.clip) {}

AudioSource::~AudioSource() { stopVoices(); }

// The negated comparison sends NaN to 0 as well; 1.5 becomes 1 and -0.2 becomes 0.
float AudioSource::gainOf(float value) {
    // A volume outside 0..1 (scene data, a bad scale) plays at the nearest end.
    if (!(value > 0)) return 0;
    return std::min(value, 1.0f);
}

void AudioSource::Play() {
    AudioMixer* mixer = mixerOf(gameObject());
    if (!mixer) return;
    // The old voice ends before the checks below, so Play with no clip or on an inactive object
    // still silences the main clip.
    mixer->stop(clipVoice_);
    clipVoice_ = {};
    startWhenItComes_ = nullptr;
    if (!clip) return;
    if (!gameObject().activeInHierarchy()) return;  // a switched-off source stays silent
    world().trace().line("music", clip->name);
    clipVoice_ = mixer->startClip(clip, gainOf(volume), loop);
    appliedVolume_ = volume;
    // Only a looping clip is remembered; one that plays once is not started late when its file
    // comes.
    if (loop && clip->waiting) startWhenItComes_ = clip;
}

void AudioSource::Stop() { stopVoices(); }

void AudioSource::PlayOneShot(const AudioClip* oneShot, float volumeScale) {
    AudioMixer* mixer = mixerOf(gameObject());
    if (!oneShot || !mixer) return;
    if (!gameObject().activeInHierarchy()) return;
    // Negative and NaN scales become 0. There is no upper limit: volume 0.5 with scale 3 gives a
    // gain of 1.5.
    const float given = volumeScale > 0 ? volumeScale : 0.0f;
    const float scale = gainOf(volume) * given;
    // The trace shows the volume scale of the call; the loudness is the source's volume times it.
    Trace& trace = world().trace();
    if (trace.enabled()) trace.line("sound", oneShot->name + " " + Trace::number(given));
    // A scale above 1 is allowed (a loud effect); the mixer clips the sum.
    const VoiceId voice = mixer->startClip(oneShot, scale, false);
    if (!voice.isValid()) return;
    // The ids form a ring: when it is full, the new id replaces the one stored longest ago.
    oneShots_[nextOneShot_] = voice;
    nextOneShot_ = (nextOneShot_ + 1) % oneShots_.size();
}

void AudioSource::SetVolume(float value) {
    volume = value;
    syncVolume();
}

// Reaches the main voice only; a one-shot keeps the gain it started with.
void AudioSource::syncVolume() {
    if (volume == appliedVolume_ || !clipVoice_.isValid()) return;
    if (AudioMixer* mixer = mixerOf(gameObject())) mixer->setGain(clipVoice_, gainOf(volume));
    appliedVolume_ = volume;
}

bool AudioSource::isPlaying() const {
    const AudioMixer* mixer = mixerOf(gameObject());
    return mixer && mixer->isPlaying(clipVoice_);
}

int AudioSource::playingOneShots() const {
    const AudioMixer* mixer = mixerOf(gameObject());
    if (!mixer) return 0;
    return static_cast<int>(
        std::count_if(oneShots_.begin(), oneShots_.end(), [&](VoiceId v) { return mixer->isPlaying(v); }));
}

void AudioSource::update() {
    if (startWhenItComes_ != nullptr && !startWhenItComes_->waiting) {
        // If clip was changed after Play, the awaited start is dropped instead of playing a clip
        // nobody asked for.
        const bool same = startWhenItComes_ == clip;
        startWhenItComes_ = nullptr;
        if (AudioMixer* mixer = same ? mixerOf(gameObject()) : nullptr) {
            clipVoice_ = mixer->startClip(clip, gainOf(volume), loop);
            appliedVolume_ = volume;
        }
    }
    syncVolume();
}

void AudioSource::onDisable() { stopVoices(); }

void AudioSource::stopVoices() {
    // Cleared before the early return, so that an awaited start is called off even when no voice
    // was ever started.
    startWhenItComes_ = nullptr;
    const bool any =
        clipVoice_.isValid() || std::any_of(oneShots_.begin(), oneShots_.end(), [](VoiceId v) { return v.isValid(); });
    if (!any) return;
    if (AudioMixer* mixer = mixerOf(gameObject())) {
        mixer->stop(clipVoice_);
        for (VoiceId v : oneShots_) mixer->stop(v);
    }
    clipVoice_ = {};
    oneShots_.fill({});
    nextOneShot_ = 0;
}

void AudioSource::registerClass(Registry& registry) {
    registry.add<AudioSource>("AudioSource")
        .field("volume", &AudioSource::volume)
        .field("loop", &AudioSource::loop)
        .field("clip", &AudioSource::clip)
        .op("Play", &AudioSource::Play)
        .op("Stop", &AudioSource::Stop);
}

}  // namespace engine
