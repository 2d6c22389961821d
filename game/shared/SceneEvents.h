// Named scene events for the scene's state machines; no receiver is needed and
// nothing comes back.
#pragma once

#include <string_view>

struct SceneEvents {
    static void Broadcast(std::string_view name);
};
