// Registers the component classes of the menus and HUD, the wallet, the
// curved world and the scene's reactions.
#pragma once

namespace engine {
class Registry;
}

void registerUiComponents(engine::Registry& registry);
