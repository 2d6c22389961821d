#include "shared/SceneEvents.h"

#include "engine/runtime/engine.h"

void SceneEvents::Broadcast(std::string_view name) { engine::Engine::current().broadcast(name); }
