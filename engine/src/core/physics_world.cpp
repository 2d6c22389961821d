/*
 * Gives the physics step an empty body, so it changes nothing.
 */
#include "engine/physics_world.h"

namespace engine {

void PhysicsWorld::step(Scene&, float) {}

}  // namespace engine
