/*
 * Builds two audio sources on the manager's object at creation and routes the static sound calls
 * to them. Each static call first asks live() for the current manager, so calls made without one
 * log a line and play nothing. Calls by name search a clip list and then join the path of calls by
 * clip, where the effects volume becomes the scale of the one-shot.
 */
#include "ui/SoundManager.h"

#include <cstddef>

#include "engine/runtime/engine.h"
#include "engine/audio/clip_assets.h"
#include "engine/core/object.h"
#include "run/GlobalValue.h"
#include "shared/GameWorld.h"

namespace {

constexpr float kMusicVolume = 0.5f;

// Static calls have no component to ask for its world, so it is looked up here; without a world
// the line is dropped.
void logLine(const char* text) {
    if (engine::World* w = GameWorld::Find()) w->trace().log(text);
}

// Creates the source through the registry by class name, so AudioSource must be registered before
// a manager is created; null otherwise.
engine::AudioSource* addSource(engine::GameObject& object) {
    const engine::ClassInfo* info = object.scene()->world().registry().find("AudioSource");
    if (!info) return nullptr;
    return dynamic_cast<engine::AudioSource*>(&object.addComponent(info->create()));
}

}  // namespace

// Both source pointers stay null in the copy, so live() rejects it until its own onCreate has made
// new ones.
SoundManager::SoundManager(const SoundManager& other)
    : engine::Component(other), musics(other.musics), sounds(other.sounds) {}

void SoundManager::onCreate() {
    // No check for an earlier manager: the last one created wins.
    instance = this;

    musicAudio = addSource(gameObject());
    soundFx = addSource(gameObject());
    if (!musicAudio || !soundFx) {
        world().trace().error("SoundManager: class AudioSource is not registered; no sound");
        // Clearing both makes live() treat this manager as absent, so later calls do nothing and
        // the volumes read 0.
        musicAudio = soundFx = nullptr;
        return;
    }
    // The new sources get their own creation and enable steps now.
    world().createComponents(gameObject());
    musicAudio->loop = true;
    musicAudio->SetVolume(kMusicVolume);

    // Switched-off music still plays, at volume 0, so raising the volume later makes it heard
    // without a new start.
    if (!GlobalValue::isMusic) musicAudio->SetVolume(0);
    if (!GlobalValue::isSound) soundFx->SetVolume(0);

    if (!musics.empty()) {
        // The upper bound is excluded: three clips give an index from 0 to 2. The check for an
        // empty list keeps the index valid.
        const auto index = world().random().range(0, static_cast<int>(musics.size()));
        musicAudio->clip = musics[static_cast<std::size_t>(index)];
        musicAudio->Play();
    }

    // Runs last because it finds its way through `instance` and both sources, like a call from
    // outside.
    PlaySfx("Start");
}

SoundManager* SoundManager::live() {
    SoundManager* sm = instance.get();
    if (!sm || !sm->soundFx || !sm->musicAudio) {
        logLine("No SoundManager found");
        return nullptr;
    }
    return sm;
}

float SoundManager::MusicVolume() {
    const SoundManager* sm = live();
    return sm ? sm->musicAudio->volume : 0.0f;
}

void SoundManager::SetMusicVolume(float value) {
    if (SoundManager* sm = live()) sm->musicAudio->SetVolume(value);
}

float SoundManager::SoundVolume() {
    const SoundManager* sm = live();
    return sm ? sm->soundFx->volume : 0.0f;
}

void SoundManager::SetSoundVolume(float value) {
    if (SoundManager* sm = live()) sm->soundFx->SetVolume(value);
}

void SoundManager::PlaySfx(const engine::AudioClip* clip) {
    if (SoundManager* sm = live()) PlaySound(clip, *sm->soundFx);
}

void SoundManager::PlaySfx(const engine::AudioClip* clip, float volume) {
    if (SoundManager* sm = live()) PlaySound(clip, *sm->soundFx, volume);
}

void SoundManager::PlaySfx(const std::string& nameSound) {
    if (SoundManager* sm = live()) PlaySound(nameSound, sm->sounds, *sm->soundFx);
}

void SoundManager::PlayMusic(const std::string& nameMusic) {
    if (SoundManager* sm = live()) PlaySound(nameMusic, sm->musics, *sm->musicAudio);
}

void SoundManager::PlaySound(const std::string& name, const std::vector<const engine::AudioClip*>& pool,
                             engine::AudioSource& audio) {
    for (const engine::AudioClip* clip : pool) {
        if (clip && clip->name == name) {
            // The effects volume is the scale on either source.
            PlaySound(clip, audio);
            return;
        }
    }
    // Reached when the list is empty or no clip has exactly this name; null entries are skipped.
    logLine("No audio found, check the name correctly");
}

void SoundManager::PlaySound(const engine::AudioClip* clip, engine::AudioSource& audioOut) {
    audioOut.PlayOneShot(clip, SoundVolume());
}

// The two factors multiply: an effects volume of 0.8 and a `volume` of 0.5 give a scale of 0.4.
void SoundManager::PlaySound(const engine::AudioClip* clip, engine::AudioSource& audioOut, float volume) {
    audioOut.PlayOneShot(clip, SoundVolume() * volume);
}

void SoundManager::registerClass(engine::Registry& registry) {
    registry.add<SoundManager>("SoundManager")
        .field("musics", &SoundManager::musics)
        .field("sounds", &SoundManager::sounds)
        .op("PlaySfx", &SoundManager::PlaySfxNamed)
        .op("PlayMusic", &SoundManager::PlayMusicNamed);
}
