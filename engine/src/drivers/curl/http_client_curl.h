// The libcurl HTTP client for desktop backends: one worker thread per client.
#pragma once

#include <memory>

#include "engine/net/http_client.h"

namespace engine {

std::unique_ptr<HttpClient> makeCurlHttpClient(DeliverFn deliver);

}  // namespace engine
