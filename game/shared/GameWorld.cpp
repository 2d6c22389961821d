/*
 * Keeps one checked reference to the bound world. Get insists on a live one, while Find leaves the
 * null case to the caller.
 */
#include "shared/GameWorld.h"

#include <cassert>

#include "engine/core/world.h"

namespace {
engine::WorldRef g_bound;
}  // namespace

void GameWorld::Bind(engine::World& world) { g_bound = world.ref(); }

engine::World& GameWorld::Get() {
    engine::World* world = g_bound.get();
    assert(world && "the application binds its engine with GameWorld::Bind before the first scene");
    return *world;
}

engine::World* GameWorld::Find() { return g_bound.get(); }
