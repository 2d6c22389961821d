// Brings the mobile backend up at start-up: starts its dependency check and,
// once the check reports every dependency available, keeps the backend's
// default app handle. Any other outcome is one error line; nothing retries.
#pragma once

#include <memory>

#include "engine/core/component.h"
#include "engine/core/registry.h"
#include "online/backend_sdk.h"

class BackendInit : public engine::Component {
public:
    void start() override;
    static void registerClass(engine::Registry& registry);

    // For tests and the state dump: whether the handle was taken.
    bool hasApp() const { return app != nullptr; }

private:
    std::shared_ptr<const online::BackendApp> app;  // empty until the check reported Available
};
