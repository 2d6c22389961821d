// Removes its own scene object a set time after its start-up: the component for
// objects that must vanish by themselves, such as the pickup and door effects.
#pragma once

#include "engine/core/component.h"

namespace engine {
class Registry;
}

class AutoDestroy : public engine::Component {
public:
    // Seconds from start-up to the removal; 0 asks for it at once (end of frame).
    float time = 1;

    void start() override;

    static void registerClass(engine::Registry& registry);
};
