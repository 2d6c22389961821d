#include "engine/audio/audio_system.h"

#include <string>

#include "engine/core/trace.h"

namespace engine {

AudioSystem::AudioSystem(Trace& trace, std::unique_ptr<AudioOutput> output, bool headless)
    : trace_(trace), headless_(headless), output_(std::move(output)) {
    if (headless_ || !output_) output_ = std::make_unique<NullAudioOutput>();
    if (Status opened = output_->open()) {
        device_ = !headless_;
    } else {
        trace_.notice(opened.error() + "; running without sound");
        output_ = std::make_unique<NullAudioOutput>();
        (void)output_->open();
    }
    mixer_.setOutput(output_.get());
}

AudioSystem::~AudioSystem() {
    mixer_.stopAll();
    mixer_.setOutput(nullptr);
    if (output_) output_->close();
}

void AudioSystem::update(double seconds) { mixer_.update(seconds < 0 ? 0 : seconds); }

}  // namespace engine
