/*
 * Draws one number at start-up and leaves just the matching child of the pickup active.
 */
#include "run/PickupChooser.h"

#include "engine/runtime/engine.h"
#include "engine/core/field_codec.h"
#include "run/CreatePlatform.h"

void PickupChooser::start() {
    // From the run's own draws, so that the same seed gives the same pickups.
    CreatePlatform* generator = CreatePlatform::instance.get();
    // Without a live generator the world's own random source is drawn from instead.
    const float r = (generator ? generator->pickupRandom() : world().random()).range(0.0f, 100.0f);
    engine::GameObject* chosen = coin.get();
    // The two chances are stacked: with 5 and 15, a draw of 3 gives the heart, 12 the diamond
    // (below 20) and 60 the coin.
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
