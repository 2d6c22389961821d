// The mobile backend: a dependency check at start-up and a default app
// handle. The check runs on the backend's worker and looks at real
// conditions: the data folder exists (it is created when missing) and takes
// a write, and the online service answers its health check.
//
//   Available            everything needed is there
//   UnavailableDisabled  the data folder cannot be created or written
//   UnavailableMissing   no online service answers (none configured, refused, timed out)
//   UnavailableOther     the service answers, but not as healthy
//
// Threads: operations on the main thread; continuations run on the main
// thread (Engine::post) once the check has finished.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine {
class Engine;
}  // namespace engine

namespace online {

class ServiceConnection;
class ServiceWorker;

enum class DependencyStatus { Available, UnavailableDisabled, UnavailableMissing, UnavailableOther };
const char* dependencyStatusName(DependencyStatus status);

// The backend's default app: what the backend was brought up with.
struct BackendApp {
    std::string name = "[DEFAULT]";
    std::filesystem::path dataDir;
    std::string service;
};

// A check in flight.
class DependencyCheck {
public:
    struct State;
    explicit DependencyCheck(std::shared_ptr<State> state) : state_(std::move(state)) {}
    bool finished() const;
    std::optional<DependencyStatus> result() const;
    // Runs `continuation` once on the main thread after the check finished
    // (in a later frame, even when it has already finished).
    void continueWithOnMainThread(std::function<void(const DependencyCheck&)> continuation);

private:
    std::shared_ptr<State> state_;
};

class BackendSdk {
public:
    BackendSdk(engine::Engine& engine, ServiceConnection* connection, std::filesystem::path dataDir);
    ~BackendSdk();
    BackendSdk(const BackendSdk&) = delete;
    BackendSdk& operator=(const BackendSdk&) = delete;

    // Starts at once without blocking.
    DependencyCheck checkAndFixDependencies();
    // The default app; meant to be asked for after a check reported Available.
    std::shared_ptr<const BackendApp> defaultApp() const { return app_; }

private:
    engine::Engine& engine_;
    ServiceConnection* connection_;
    std::shared_ptr<const BackendApp> app_;
    std::unique_ptr<ServiceWorker> worker_;
};

}  // namespace online
