#include "services/BackendInit.h"

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "online/platform_services.h"

void BackendInit::start() {
    engine::PlatformServices* services = engine::PlatformServices::current();
    if (!services) return;  // an engine made without platform services (tests, benchmarks)
    engine::DependencyCheck check = services->backend().checkAndFixDependencies();
    // The continuation runs on the main thread; the scene may be gone by then.
    check.continueWithOnMainThread(
        [self = engine::ComponentRef<BackendInit>(this)](const engine::DependencyCheck& done) {
            BackendInit* me = self.get();
            engine::PlatformServices* s = engine::PlatformServices::current();
            if (!me || !s) return;
            const engine::DependencyStatus status = done.result().value_or(engine::DependencyStatus::UnavailableOther);
            if (status == engine::DependencyStatus::Available) {
                me->app = s->backend().defaultApp();
            } else {
                me->world().trace().error(std::string("Could not resolve all backend dependencies: ") +
                                           engine::dependencyStatusName(status));
            }
        });
}

void BackendInit::registerClass(engine::Registry& registry) { registry.add<BackendInit>("BackendInit"); }
