// On a pickup: at start-up shows one of its three children, mostly the coin,
// now and then a diamond or a heart, drawn from the shared generator. The
// template keeps the coin on and the other two off, so a pickup that never
// starts (its tile's point stays hidden) draws nothing.
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {
class Registry;
}

class PickupChooser : public engine::Component {
public:
    engine::ObjectRef coin;
    engine::ObjectRef diamond;
    engine::ObjectRef heart;
    float diamondChance = 15;  // percent
    float heartChance = 5;     // percent

    void start() override;

    static void registerClass(engine::Registry& registry);
};
