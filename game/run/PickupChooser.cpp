#include "run/PickupChooser.h"

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"

void PickupChooser::start() {
    const float r = world().random().range(0.0f, 100.0f);
    engine::GameObject* chosen = coin.get();
    if (r < heartChance)
        chosen = heart.get();
    else if (r < heartChance + diamondChance)
        chosen = diamond.get();
    for (engine::GameObject* child : {coin.get(), diamond.get(), heart.get()})
        if (child) child->setActive(child == chosen);
}

void PickupChooser::registerClass(engine::Registry& registry) {
    registry.add<PickupChooser>("PickupChooser")
        .field("coin", &PickupChooser::coin)
        .field("diamond", &PickupChooser::diamond)
        .field("heart", &PickupChooser::heart)
        .field("diamondChance", &PickupChooser::diamondChance)
        .field("heartChance", &PickupChooser::heartChance);
}
