/*
 * Reports playback as trace lines, with the clip's name under "music" and one-shots under "sound",
 * while Stop does nothing.
 */
#include "engine/audio_source.h"

#include "engine/audio_clip.h"
#include "engine/engine.h"

namespace engine {

void AudioSource::Play() {
    if (clip) engine().trace().line("music", clip->name);
}

void AudioSource::Stop() {}

void AudioSource::PlayOneShot(const AudioClip* oneShot, float volumeScale) {
    // The source's volume scales the shot: 0.5 with a volumeScale of 0.5 is traced as 0.25.
    if (oneShot) engine().trace().line("sound", oneShot->name + " " + Trace::number(volume * volumeScale));
}

void AudioSource::registerClass(Registry& registry) {
    registry.add<AudioSource>("AudioSource")
        .field("volume", &AudioSource::volume)
        .field("loop", &AudioSource::loop)
        .field("clip", &AudioSource::clip);
}

}  // namespace engine
