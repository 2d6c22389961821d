// Sound: the mixer shared by every audio source and the device it plays on
// (none in headless runs).
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "engine/audio/audio_mixer.h"

namespace engine {

class Trace;

class AudioSystem {
public:
    // Opens `output` (the platform's sound device); a window run whose device
    // will not open logs one line and goes on silently, with voices following
    // game time as in headless runs. The device opens on a thread of its own
    // while the rest of the start-up goes on (finding it may mean trying one
    // sound server after another); the first update, pause or question about
    // the device waits for it, so the first frame's sound already has it.
    AudioSystem(Trace& trace, std::unique_ptr<AudioOutput> output, bool headless);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // Advances playing voices by the frame's duration and feeds the device.
    void update(double seconds);
    // Holds the device where it is, and lets it go on (focus lost and back).
    void setPaused(bool paused) {
        settle();
        output_->setPaused(paused);
    }
    // Silences every voice (the scene they belonged to is gone).
    void stopAll() { mixer_.stopAll(); }

    AudioMixer& mixer() { return mixer_; }
    const AudioMixer& mixer() const { return mixer_; }
    bool hasDevice() {
        settle();
        return device_;
    }

private:
    // Waits for the device's opening, if it is still under way, and puts the
    // mixer on it (or on silence).
    void settle();

    Trace& trace_;
    bool headless_;
    bool device_ = false;
    std::thread opening_;
    std::string openError_;  // the opening's reason when it failed, written by opening_
    AudioMixer mixer_;
    std::unique_ptr<AudioOutput> output_;
};

}  // namespace engine
