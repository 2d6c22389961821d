/*
 * Checks whether the backend can be used and lets callers wait for the verdict. The check runs on
 * a worker: first the data folder, then the connection, then a health call, and the first step
 * that fails decides the status. Callers and worker share one state under a mutex, which holds the
 * status and the continuations waiting for it. Continuations always go through the engine's post,
 * even when the check is already over.
 */
#include "online/backend_sdk.h"

#include <unistd.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/runtime/engine.h"
#include "online/service_connection.h"
#include "online/service_worker.h"

namespace online {

using engine::DeliveryScope;
using engine::Engine;
using engine::Ticket;

struct DependencyCheck::State {
    explicit State(Engine& e) : engine(e) {}
    Engine& engine;
    // Taken on the main thread when the check starts; the answer is complete
    // when the last holder of the check lets go.
    Ticket ticket;
    // Guards the status and the continuations. It is not recursive, and post() takes it, so it
    // must be released before post() is called.
    mutable std::mutex mutex;
    std::optional<DependencyStatus> status;
    std::vector<std::function<void(const DependencyCheck&)>> continuations;

    // Any thread: the check is over.
    static void finish(const std::shared_ptr<State>& self, DependencyStatus status) {
        std::vector<std::function<void(const DependencyCheck&)>> run;
        {
            std::lock_guard lock(self->mutex);
            // The first status stands; a later one is dropped, and no continuation runs twice.
            if (self->status) return;
            self->status = status;
            // Taken out under the lock together with setting the status: a continuation is either
            // in this list or finds the status set and posts itself.
            run.swap(self->continuations);
        }
        for (auto& c : run) self->post(self, std::move(c));
    }

    void post(const std::shared_ptr<State>& self, std::function<void(const DependencyCheck&)> c) {
        // Ties the post to the check's ticket, so the continuation arrives as part of the answer
        // the engine was told to expect.
        DeliveryScope scope(ticket);
        // The continuation gets a finished copy, not the check itself: the
        // answer completes once the check's holders are done with it.
        auto finished = std::make_shared<State>(self->engine);
        {
            std::lock_guard lock(self->mutex);
            finished->status = self->status;
        }
        engine.post([finished, c = std::move(c)] { c(DependencyCheck(finished)); });
    }
};

const char* dependencyStatusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available:
            return "Available";
        case DependencyStatus::UnavailableDisabled:
            return "UnavailableDisabled";
        case DependencyStatus::UnavailableMissing:
            return "UnavailableMissing";
        case DependencyStatus::UnavailableOther:
            return "UnavailableOther";
    }
    // Reached only by a value outside the enum.
    return "UnavailableOther";
}

bool DependencyCheck::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->status.has_value();
}

std::optional<DependencyStatus> DependencyCheck::result() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}

void DependencyCheck::continueWithOnMainThread(std::function<void(const DependencyCheck&)> continuation) {
    {
        std::lock_guard lock(state_->mutex);
        // Test and queueing share one lock. Otherwise the check could finish between them and the
        // continuation would wait forever.
        if (!state_->status) {
            state_->continuations.push_back(std::move(continuation));
            return;
        }
    }
    state_->post(state_, std::move(continuation));
}

namespace {

// Creates the folder when missing and proves that it takes a write.
bool dataFolderWritable(const std::filesystem::path& dir) {
    std::error_code ec;
    // The error is not looked at here, as the folder test on the next line decides.
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) return false;
    // The process id keeps two running games from using the same probe file.
    const auto probe = dir / (".backend-check-" + std::to_string(::getpid()));
    bool ok = false;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        out << "ok";
        ok = static_cast<bool>(out);
    }
    std::filesystem::remove(probe, ec);
    return ok;
}

}  // namespace

BackendSdk::BackendSdk(Engine& engine, ServiceConnection* connection, std::filesystem::path dataDir)
    : engine_(engine),
      connection_(connection),
      app_(std::make_shared<BackendApp>(
          BackendApp{"[DEFAULT]", std::move(dataDir), connection ? connection->describe() : "none"})),
      worker_(std::make_unique<ServiceWorker>()) {}

BackendSdk::~BackendSdk() = default;

// Returns at once with an unfinished check; the worker and the health call keep the state alive
// until the verdict is in.
DependencyCheck BackendSdk::checkAndFixDependencies() {
    auto state = std::make_shared<DependencyCheck::State>(engine_);
    // Set before the task is scheduled, because the worker may finish and read the ticket right
    // away.
    state->ticket = engine_.expectAnswer(0.1);
    worker_->schedule(0, [state, dir = app_->dataDir, connection = connection_] {
        using S = DependencyCheck::State;
        if (!dataFolderWritable(dir)) return S::finish(state, DependencyStatus::UnavailableDisabled);
        if (!connection) return S::finish(state, DependencyStatus::UnavailableMissing);
        connection->send(service::call::health(), [state](ServiceReply r) {
            // Status 0 means that no answer came, so the service counts as missing; an answer of
            // the wrong kind is UnavailableOther.
            if (r.status == 0) return S::finish(state, DependencyStatus::UnavailableMissing);
            // Whatever came back, of whatever type: only {"status": "ok"} is healthy.
            const nlohmann::json& j = r.body;
            // The order matters: on a const json, [] needs an existing key, and get_ref throws on
            // another type.
            const bool healthy = r.status == 200 && j.is_object() && j.contains("status") && j["status"].is_string() &&
                                 j["status"].get_ref<const std::string&>() == "ok";
            S::finish(state, healthy ? DependencyStatus::Available : DependencyStatus::UnavailableOther);
        });
    });
    return DependencyCheck(state);
}

}  // namespace online
