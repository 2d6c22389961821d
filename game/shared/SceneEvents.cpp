/*
 * Forwards to the bound world, so GameWorld::Bind must come first.
 */
#include "shared/SceneEvents.h"

#include "engine/core/world.h"
#include "shared/GameWorld.h"

void SceneEvents::Broadcast(std::string_view name) { GameWorld::Get().broadcast(name); }
