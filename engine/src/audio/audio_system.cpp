/*
 * Owns the mixer and its output and keeps the game running without sound when the device fails to
 * open. Outside the browser and headless runs the output opens on its own thread, so construction
 * does not wait for it. settle joins that thread and must come before output_ or openError_ is
 * used, which is why update and the destructor begin with it.
 */
#include "engine/audio/audio_system.h"

#include <string>

#include "engine/core/trace.h"

namespace engine {

AudioSystem::AudioSystem(Trace& trace, std::unique_ptr<AudioOutput> output, bool headless)
    : trace_(trace), headless_(headless), output_(std::move(output)) {
    if (headless_ || !output_) output_ = std::make_unique<NullAudioOutput>();
    auto open = [this] {
        if (Status opened = output_->open(); !opened) openError_ = opened.error();
    };
#ifdef __EMSCRIPTEN__
    open();  // the browser build has no threads; its audio context opens at once
#else
    if (headless_) open();
    else opening_ = std::thread(open);
#endif
    if (!opening_.joinable()) settle();
}

void AudioSystem::settle() {
    // After the join the thread's openError_ can be read. A mixer that already has an output marks
    // the work as done, so later calls return at once.
    if (opening_.joinable()) opening_.join();
    else if (mixer_.output() != nullptr) return;
    if (openError_.empty()) {
        device_ = !headless_;
    } else {
        trace_.notice(openError_ + "; running without sound");
        openError_.clear();
        output_ = std::make_unique<NullAudioOutput>();
        (void)output_->open();
    }
    mixer_.setOutput(output_.get());
}

AudioSystem::~AudioSystem() {
    settle();
    mixer_.stopAll();
    // The mixer lets go of the output before it is closed.
    mixer_.setOutput(nullptr);
    if (output_) output_->close();
}

void AudioSystem::update(double seconds) {
    settle();
    mixer_.update(seconds < 0 ? 0 : seconds);
}

}  // namespace engine
