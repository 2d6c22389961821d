// The physics simulation: rigid bodies under gravity, solid colliders that push
// bodies out, trigger volumes that report when the figure's collider begins to
// overlap them.
//
// A collider belongs to the nearest body on its own object or above it; colliders
// that belong to no body are the static world. Bodies meet the static world only:
// neither two bodies nor two trigger volumes are tested against each other.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace engine {

class Collider;
class Trace;
class GameObject;
class Rigidbody;
class Scene;

class PhysicsWorld {
public:
    static constexpr Vec3 kGravity{0, -9.81f, 0};
    // A sphere counts as touching a trigger volume up to this far outside it, so
    // that a body resting flush on a face neither flickers in nor out of a volume
    // that shares the face.
    static constexpr float kContactSkin = 1e-4f;

    explicit PhysicsWorld(Trace& trace);
    // One fixed step of `dt` seconds: gravity on bodies that are not kinematic,
    // collisions with solid colliders, then the contacts that began in this step.
    void step(Scene& scene, float dt);
    // Notes where every active body stands before a fixed step's handlers
    // move it (Rigidbody::previousPosition).
    void recordPreviousPositions(Scene& scene);

    // Whether two colliders overlap now (in world space, with the contact skin).
    static bool overlaps(const Collider& a, const Collider& b);

private:
    // A collider is named by its address and its object's id: the id is never
    // reused, so a record of a removed volume can never match a new one.
    struct VolumeKey {
        const Collider* collider = nullptr;
        std::uint64_t objectId = 0;
        friend bool operator==(const VolumeKey&, const VolumeKey&) = default;
    };
    struct BodyState {
        const Rigidbody* body = nullptr;
        std::uint64_t objectId = 0;
        std::vector<VolumeKey> touching;  // the volumes overlapped after the last step
        bool seen = false;
    };
    struct Entry {
        Collider* collider = nullptr;
        Rigidbody* body = nullptr;  // the body it belongs to, or null for the static world
    };

    void collect(Scene& scene);
    bool collectedStillHolds(const Scene& scene) const;
    Rigidbody* owningBody(const Collider& collider) const;
    void move(Rigidbody& body, float dt);
    void reportContacts(Rigidbody& body, BodyState& state);
    BodyState& stateOf(const Rigidbody& body);

    Trace& trace_;
    // Scratch lists rebuilt each step; their storage is kept.
    std::vector<Rigidbody*> bodies_;
    std::vector<Entry> bodyColliders_;
    std::vector<Collider*> solids_;
    std::vector<Collider*> triggers_;
    std::uint64_t collectedAt_ = 0;  // the scene's tree changes when the lists were made
    std::vector<VolumeKey> nowTouching_;
    std::vector<BodyState> states_;
};

}  // namespace engine
