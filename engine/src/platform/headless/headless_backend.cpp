// The headless backend.
//
// Supports: the frame loop (a plain loop, as fast as frames run), files and
// the data folder (POSIX), HTTP (libcurl on a worker thread per client).
//
// Lacks: a window and a surface (nothing is drawn), device events, a clock
// (frames advance by the engine's fixed frame time), a sound device (voices
// follow game time), suspending (it is never out of sight), opening links
// (accepted, not opened).
#include "engine/audio/audio_mixer.h"
#include "engine/core/file_storage.h"
#include "engine/platform/platform.h"
#include "http_driver.h"
#include "posix_file_storage.h"

namespace engine {

HeadlessBackend::HeadlessBackend() : storage_(std::make_unique<PosixFileStorage>()) {}

HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::run(Application& app) {
    if (!app.init(*this)) return;
    while (app.frame()) {
    }
    app.shutdown();
}

std::unique_ptr<AudioOutput> HeadlessBackend::makeAudioOutput() { return std::make_unique<NullAudioOutput>(); }

FileStorage& HeadlessBackend::storage() { return *storage_; }

std::unique_ptr<HttpClient> HeadlessBackend::makeHttpClient(DeliverFn deliver) {
    return makeDriverHttpClient(std::move(deliver));
}

}  // namespace engine
