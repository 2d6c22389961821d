// A button behaviour: clicking the button on the same object loads the
// first scene of the build afresh. A run starts from one scene file, so the
// first scene is the one the run was started with; only the process-wide
// values outlive the load.
#pragma once

#include "engine/core/component.h"
#include "engine/core/component_ref.h"

namespace engine {
class Registry;
}  // namespace engine

class ReloadScene : public engine::Component {
public:
    void onCreate() override;
    void OnClicked();
    static void registerClass(engine::Registry& registry);
};
