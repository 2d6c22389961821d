// Sound: the mixer shared by every audio source and the device it plays on
// (none in headless runs).
#pragma once

#include <memory>

#include "engine/audio/audio_mixer.h"

namespace engine {

class Trace;

class AudioSystem {
public:
    // Opens `output` (the platform's sound device); a window run whose device
    // will not open logs one line and goes on silently, with voices following
    // game time as in headless runs.
    AudioSystem(Trace& trace, std::unique_ptr<AudioOutput> output, bool headless);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // Advances playing voices by the frame's duration and feeds the device.
    void update(double seconds);
    // Holds the device where it is, and lets it go on (focus lost and back).
    void setPaused(bool paused) { output_->setPaused(paused); }
    // Silences every voice (the scene they belonged to is gone).
    void stopAll() { mixer_.stopAll(); }

    AudioMixer& mixer() { return mixer_; }
    const AudioMixer& mixer() const { return mixer_; }
    bool hasDevice() const { return device_; }

private:
    Trace& trace_;
    bool headless_;
    bool device_ = false;
    AudioMixer mixer_;
    std::unique_ptr<AudioOutput> output_;
};

}  // namespace engine
