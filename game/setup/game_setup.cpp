#include "setup/game_setup.h"

#include "engine/engine.h"
#include "engine/widgets.h"
#include "input/CustomComposite.h"

void registerGameComponents(engine::Registry& registry) {
    engine::registerEngineComponents(registry);
}

void initializeGame(engine::Engine& engine) {
    // Bindings in the input configuration may name the composite from the start.
    CustomComposite::Initialize(engine.inputSystem());
}

void dumpGameState(engine::Engine&, nlohmann::ordered_json&) {}

void installAutoplay(engine::Engine&, const AutoplayOptions&) {}

bool autoplayFinished() { return false; }
