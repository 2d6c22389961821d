/*
 * Registers the body and the two collider classes, tying each field's name to its member.
 */
#include "engine/physics/physics.h"

#include "engine/core/field_codec.h"

namespace engine {

void Rigidbody::registerClass(Registry& registry) {
    registry.add<Rigidbody>("Rigidbody")
        .field("isKinematic", &Rigidbody::isKinematic)
        .field("useGravity", &Rigidbody::useGravity)
        .field("velocity", &Rigidbody::velocity);
}

// size is the full extent: the physics step halves it after scaling, so 2 at scale 3 reaches 3
// each way.
void BoxCollider::registerClass(Registry& registry) {
    registry.add<BoxCollider>("BoxCollider")
        .field("isTrigger", &BoxCollider::isTrigger)
        .field("center", &BoxCollider::center)
        .field("size", &BoxCollider::size);
}

// The largest scale axis sizes the sphere: radius 0.5 at scale (1, 3, 2) becomes 1.5.
void SphereCollider::registerClass(Registry& registry) {
    registry.add<SphereCollider>("SphereCollider")
        .field("isTrigger", &SphereCollider::isTrigger)
        .field("center", &SphereCollider::center)
        .field("radius", &SphereCollider::radius);
}

}  // namespace engine
