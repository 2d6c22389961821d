// The one way the game plays sound: a looping music source and an effects
// source, both made on the manager's own object when it is created, reached
// through static operations that go by `instance`. The volumes live in the two
// sources only; the switches in GlobalValue decide them afresh at each scene load.
#pragma once

#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/component_ref.h"

namespace engine {
class Registry;
}  // namespace engine

class SoundManager : public engine::Component {
public:
    std::vector<const engine::AudioClip*> musics;  // one loops from creation on; PlayMusic looks here
    std::vector<const engine::AudioClip*> sounds;  // PlaySfx(name) looks here

    // The manager created last; empty once its object is gone.
    static inline engine::ComponentRef<SoundManager> instance;

    SoundManager() = default;
    // A copy shares the clips but none of the original's sources.
    SoundManager(const SoundManager& other);

    void onCreate() override;

    static float MusicVolume();
    static void SetMusicVolume(float value);
    static float SoundVolume();
    static void SetSoundVolume(float value);

    // Once on the effects source, at volume scale SoundVolume (times `volume`).
    static void PlaySfx(const engine::AudioClip* clip);
    static void PlaySfx(const engine::AudioClip* clip, float volume);
    // The first clip of `sounds` with exactly this name, once on the effects source.
    static void PlaySfx(const std::string& nameSound);
    // The first clip of `musics` with exactly this name, once over the music.
    static void PlayMusic(const std::string& nameMusic);

    static void registerClass(engine::Registry& registry);

private:
    // What buttons and state machines call by name.
    void PlaySfxNamed(const std::string& nameSound) { PlaySfx(nameSound); }
    void PlayMusicNamed(const std::string& nameMusic) { PlayMusic(nameMusic); }

    static SoundManager* live();
    static void PlaySound(const std::string& name, const std::vector<const engine::AudioClip*>& pool,
                          engine::AudioSource& audio);
    static void PlaySound(const engine::AudioClip* clip, engine::AudioSource& audioOut);
    static void PlaySound(const engine::AudioClip* clip, engine::AudioSource& audioOut, float volume);

    engine::AudioSource* musicAudio = nullptr;
    engine::AudioSource* soundFx = nullptr;
};
