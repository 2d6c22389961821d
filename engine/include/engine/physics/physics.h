// Physics components: a rigid body and the colliders (boxes and spheres, solid
// or trigger volumes) that PhysicsWorld steps.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"

namespace engine {

class Rigidbody : public Component {
public:
    bool isKinematic = false;  // the simulation does not move a kinematic body
    bool useGravity = true;
    Vec3 velocity{};  // units per second
    // World position at the start of the latest fixed step, kept so that
    // drawing can ease between steps; the game reads position() as ever.
    Vec3 previousPosition{};
    bool hasPreviousPosition = false;  // false until the body's first step
    Rigidbody* asRigidbody() override { return this; }
    static void registerClass(Registry& registry);
};

class Collider : public Component {
public:
    bool isTrigger = false;  // a trigger volume reports contacts and stops nothing
    Collider* asCollider() override { return this; }
    virtual const class SphereCollider* asSphere() const { return nullptr; }
};

// A box in the object's space; it turns with the object about the vertical axis.
class BoxCollider : public Collider {
public:
    Vec3 center{};
    Vec3 size{1, 1, 1};
    static void registerClass(Registry& registry);
};

class SphereCollider : public Collider {
public:
    Vec3 center{};
    float radius = 0.5f;
    const SphereCollider* asSphere() const override { return this; }
    static void registerClass(Registry& registry);
};

}  // namespace engine
