// The HTTP client of this build's driver: libcurl (drivers/curl) on desktop,
// the browser's fetch (drivers/fetch) on the web. CMake links exactly one;
// platform backends hand it out from makeHttpClient.
#pragma once

#include <memory>

#include "engine/net/http_client.h"

namespace engine {

std::unique_ptr<HttpClient> makeDriverHttpClient(DeliverFn deliver);

}  // namespace engine
