// The physics simulation: rigid bodies under gravity, solid colliders that push
// bodies out, trigger volumes that report when the figure's collider begins to
// overlap them.
#pragma once

namespace engine {

class Engine;
class Scene;

class PhysicsWorld {
public:
    explicit PhysicsWorld(Engine& engine) : engine_(engine) {}
    // One fixed step of `dt` seconds: gravity on bodies that are not kinematic,
    // collisions with solid colliders, then the contacts that began in this step.
    void step(Scene& scene, float dt);

private:
    Engine& engine_;
};

}  // namespace engine
