// The browser build carries no service core: its online service is the
// server that served the page.
#include "online/platform_services.h"

namespace online {

std::unique_ptr<ServiceConnection> connectEmbeddedService(const std::filesystem::path&, const std::filesystem::path&,
                                                          std::shared_ptr<const service::ReplayCheck>,
                                                          std::function<std::int64_t()>) {
    return nullptr;
}

}  // namespace online
