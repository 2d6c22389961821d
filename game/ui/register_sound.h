// Registers the game's sound manager.
#pragma once

namespace engine {
class Registry;
}

void registerSoundComponents(engine::Registry& registry);
