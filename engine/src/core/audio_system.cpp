/*
 * Owns the audio output the mixer plays into, which is OpenAL unless the system is headless or the
 * device fails to open, when a null output stands in.
 */
#include "engine/audio_system.h"

#include <string>

#include "engine/engine.h"

namespace engine {

AudioSystem::AudioSystem(Engine& engine, bool headless) : engine_(engine), headless_(headless) {
    if (!headless_) {
        output_ = makeOpenALAudioOutput();
        if (!output_->open()) {
            engine_.trace().log(output_->error() + "; running without sound");
            output_ = std::make_unique<NullAudioOutput>();
        } else {
            device_ = true;
        }
    } else {
        output_ = std::make_unique<NullAudioOutput>();
    }
    // Opens the null output, as a working device is already open.
    if (!output_->isOpen()) output_->open();
    mixer_.setOutput(output_.get());
}

AudioSystem::~AudioSystem() {
    // The mixer holds a raw pointer, so it must let go before the output closes.
    mixer_.stopAll();
    mixer_.setOutput(nullptr);
    if (output_) output_->close();
}

void AudioSystem::update(double seconds) { mixer_.update(seconds < 0 ? 0 : seconds); }

}  // namespace engine
