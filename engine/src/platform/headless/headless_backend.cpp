// The headless backend. Supports: the frame loop (a plain loop, as fast as
// frames run), files and the data folder (POSIX). Lacks: a window, drawing,
// device input, a clock (frames advance by the engine's fixed frame time), a
// sound device (voices follow game time), opening links (accepted, not opened).
// HTTP: libcurl on a worker thread per client.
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
    while (app.frame() && !closeRequested()) {
    }
    app.shutdown();
}

std::unique_ptr<AudioOutput> HeadlessBackend::makeAudioOutput() { return std::make_unique<NullAudioOutput>(); }

FileStorage& HeadlessBackend::storage() { return *storage_; }

std::unique_ptr<HttpClient> HeadlessBackend::makeHttpClient(DeliverFn deliver) {
    return makeDriverHttpClient(std::move(deliver));
}

}  // namespace engine
