// The service core in this process lives in a shared module of its own
// (zigzag_embedded_service.so, with SQLite and libcrypto behind it), which the
// game opens at the first call to the service: a run that never calls it maps
// none of those libraries. This is all the two sides share; both are built
// from the same tree, and the module says which version of it it speaks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <service/routes.hpp>

#include "engine/core/result.h"

namespace service {
class ReplayCheck;
}  // namespace service

namespace online {

struct EmbeddedCoreDesc {
    std::filesystem::path dataDir;        // the store's folder (made when missing)
    std::filesystem::path catalogueFile;  // house ads; none when the file is missing
    std::shared_ptr<const service::ReplayCheck> replayCheck;  // null: no score is ranked
    std::function<std::int64_t()> dayClock;                   // empty: the real clock
};

// One service core on its store. Calls come one at a time, from the
// connection's worker thread.
class EmbeddedCore {
public:
    virtual ~EmbeddedCore() = default;
    virtual service::Reply handle(const service::Request& request) = 0;
};

// Raised whenever the shared types above change.
inline constexpr int kEmbeddedCoreVersion = 1;
inline constexpr const char* kEmbeddedCoreEntry = "zigzag_embedded_core";

struct EmbeddedCoreModule {
    int version = kEmbeddedCoreVersion;
    // Opens the store (SQLite, in desc.dataDir) and the service over it.
    engine::Result<std::unique_ptr<EmbeddedCore>> (*open)(const EmbeddedCoreDesc& desc) = nullptr;
};

}  // namespace online

// The module's one exported symbol (kEmbeddedCoreEntry).
extern "C" const online::EmbeddedCoreModule* zigzag_embedded_core();
