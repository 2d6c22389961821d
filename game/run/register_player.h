// The figure, the camera, timed removal, pickups and the built-in player.
#pragma once

namespace engine {
class Registry;
}

void registerPlayerComponents(engine::Registry& registry);
