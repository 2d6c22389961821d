// The service core in this process: calls run on a worker thread of their
// own against the core, so the frame never waits for the store.
#include "engine/services/platform_services.h"
#include "engine/services/service_worker.h"

namespace engine {

std::unique_ptr<ServiceConnection> connectEmbeddedService(const std::filesystem::path&, std::string& error) {
    error = "this build has no embedded service; use --services URL";
    return nullptr;
}

}  // namespace engine
