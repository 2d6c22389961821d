// Registers the run's spine: the game manager, the path generator and the tile.
#pragma once

namespace engine {
class Registry;
}

void registerRunComponents(engine::Registry& registry);
