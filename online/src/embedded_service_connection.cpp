// The service core in this process, on its SQLite file in the data folder.
// Calls run one at a time on a worker thread of their own, so the frame never
// waits for the store; answers are handed on from there. The core itself is a
// shared module (embedded/embedded_core.h) opened by the worker at the first
// call, so that a run that never calls the service loads neither it nor SQLite
// and libcrypto.
#include <dlfcn.h>

#include <system_error>

#include "embedded/embedded_core.h"
#include "engine/core/result.h"
#include "engine/core/text.h"
#include "online/platform_services.h"
#include "online/service_worker.h"

namespace online {

namespace {

namespace fs = std::filesystem;

// Where the module is: beside an installed game (ZIGZAG_EMBEDDED_CORE_FROM_BIN,
// from its bin/), or, for a program inside the build tree (the game, tests,
// benches), the one the build made.
fs::path embeddedCorePath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return ZIGZAG_EMBEDDED_CORE_BUILT;
    const fs::path installed = (self.parent_path() / ZIGZAG_EMBEDDED_CORE_FROM_BIN).lexically_normal();
    if (fs::exists(installed, ec)) return installed;
    const fs::path tree = fs::weakly_canonical(ZIGZAG_BUILD_TREE, ec);
    if (!ec) {
        const fs::path relative = fs::weakly_canonical(self, ec).lexically_relative(tree);
        if (!ec && !relative.empty() && *relative.begin() != "..") return ZIGZAG_EMBEDDED_CORE_BUILT;
    }
    return installed;
}

// Opened once, on the first connection's worker, and kept loaded for good:
// cores of later connections, and their threads, may run until the process ends.
engine::Result<const EmbeddedCoreModule*> embeddedCoreModule() {
    static const engine::Result<const EmbeddedCoreModule*> module = []() -> engine::Result<const EmbeddedCoreModule*> {
        const fs::path path = embeddedCorePath();
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char* why = dlerror();
            return engine::Error{why ? std::string(why) : engine::quoted(path.string()) + " does not open"};
        }
        using Entry = const EmbeddedCoreModule* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(lib, kEmbeddedCoreEntry));
        const EmbeddedCoreModule* found = entry ? entry() : nullptr;
        if (found == nullptr || found->version != kEmbeddedCoreVersion || found->open == nullptr)
            return engine::Error{engine::quoted(path.string()) + " is not this build's service module"};
        return found;
    }();
    return module;
}

class EmbeddedServiceConnection final : public ServiceConnection {
public:
    EmbeddedServiceConnection(std::filesystem::path dataDir, std::filesystem::path catalogueFile,
                              std::shared_ptr<const service::ReplayCheck> replayCheck,
                              std::function<std::int64_t()> clock)
        : dataDir_(std::move(dataDir)),
          catalogueFile_(std::move(catalogueFile)),
          replayCheck_(std::move(replayCheck)),
          clock_(std::move(clock)) {}
    // The worker is joined before the service goes.
    ~EmbeddedServiceConnection() override { worker_.reset(); }

    void send(service::Request request, ServiceDone done) override {
        worker_->schedule(0, [this, done = std::move(done), request = std::move(request)] {
            ServiceReply reply;
            try {
                engine::Result<EmbeddedCore*> s = open();
                if (!s) {
                    reply.error = s.error();
                    return done(std::move(reply));
                }
                service::Reply r = (*s)->handle(request);
                reply.status = r.status;
                reply.body = std::move(r.body);
                reply.bytes = std::move(r.bytes);
                if (r.retryAfterSeconds > 0) reply.retryAfterSeconds = r.retryAfterSeconds;
            } catch (const std::exception& e) {
                reply.status = 0;
                reply.error = e.what();
            }
            done(std::move(reply));
        });
    }

    std::string tokenKey() const override { return "__GamesServiceToken"; }
    std::string describe() const override { return "embedded"; }

private:
    // Worker thread: the store opens at the first call, so a run that never
    // uses the service leaves no file behind and start-up never waits for it.
    // A store that failed to open answers every later call with the same reason.
    engine::Result<EmbeddedCore*> open() {
        if (core_) return core_.get();
        if (!openError_.empty()) return engine::Error{openError_};
        engine::Result<const EmbeddedCoreModule*> module = embeddedCoreModule();
        if (!module) {
            openError_ = "the embedded service cannot be loaded: " + module.error();
            return engine::Error{openError_};
        }
        engine::Result<std::unique_ptr<EmbeddedCore>> core = (*module)->open(
            {.dataDir = dataDir_, .catalogueFile = catalogueFile_, .replayCheck = replayCheck_, .dayClock = clock_});
        if (!core) {
            openError_ = "the embedded service cannot open its store: " + core.error();
            return engine::Error{openError_};
        }
        core_ = std::move(*core);
        return core_.get();
    }

    const std::filesystem::path dataDir_, catalogueFile_;
    const std::shared_ptr<const service::ReplayCheck> replayCheck_;
    const std::function<std::int64_t()> clock_;
    std::unique_ptr<EmbeddedCore> core_;  // worker thread only
    std::string openError_;               // worker thread only
    std::unique_ptr<ServiceWorker> worker_ = std::make_unique<ServiceWorker>();
};

}  // namespace

std::unique_ptr<ServiceConnection> connectEmbeddedService(const std::filesystem::path& dataDir,
                                                          const std::filesystem::path& catalogueFile,
                                                          std::shared_ptr<const service::ReplayCheck> replayCheck,
                                                          std::function<std::int64_t()> clock) {
    return std::make_unique<EmbeddedServiceConnection>(dataDir, catalogueFile, std::move(replayCheck),
                                                       std::move(clock));
}

}  // namespace online
