/*
 * Asks the backend for its dependency check when the component starts and finishes the work in a
 * continuation, which stores the app handle or logs the status. Between the two the component
 * holds no app, so hasApp is false until then.
 */
#include "services/BackendInit.h"

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "online/platform_services.h"
#include "services/OnlineServices.h"

void BackendInit::start() {
    online::PlatformServices* services = OnlineServices::Find();
    if (!services) return;  // an engine made without platform services (tests, benchmarks)
    online::DependencyCheck check = services->backend().checkAndFixDependencies();
    // The continuation runs on the main thread; the scene may be gone by then.
    check.continueWithOnMainThread(
        [self = engine::ComponentRef<BackendInit>(this)](const online::DependencyCheck& done) {
            // Both the component and the services are looked up afresh, because either may have
            // gone while the check ran.
            BackendInit* me = self.get();
            online::PlatformServices* s = OnlineServices::Find();
            if (!me || !s) return;
            // A check that finished without a result counts as UnavailableOther and so ends in the
            // error line.
            const online::DependencyStatus status = done.result().value_or(online::DependencyStatus::UnavailableOther);
            if (status == online::DependencyStatus::Available) {
                me->app = s->backend().defaultApp();
            } else {
                me->world().trace().error(std::string("Could not resolve all backend dependencies: ") +
                                           online::dependencyStatusName(status));
            }
        });
}

void BackendInit::registerClass(engine::Registry& registry) { registry.add<BackendInit>("BackendInit"); }
