#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/trace.h"
#include "engine/physics/physics.h"

namespace engine {

namespace {

// A collider placed in the world. Boxes keep their two horizontal axes (they
// turn about the vertical axis only) and their half sizes along x, y and z.
// The axes are found apart (turned), only for a pair that the cheap test
// before the exact one cannot part.
struct Shape {
    bool sphere = true;
    bool turned = true;  // the axes are found (always, for a sphere)
    Vec3 center{};
    float radius = 0;
    Vec3 half{};
    Vec3 axisX{1, 0, 0};
    Vec3 axisZ{0, 0, 1};
};

// A push-out whose direction is this close to straight up is a floor face.
constexpr float kFloorNormalY = 0.999f;

float maxAbs(Vec3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

// Where the collider is and how large, without a box's axes.
Shape placedShape(const Collider& collider) {
    const GameObject& o = collider.gameObject();
    Shape s;
    if (const SphereCollider* sphere = collider.asSphere()) {
        s.sphere = true;
        s.center = o.transformPoint(sphere->center);
        s.radius = std::fabs(sphere->radius) * maxAbs(o.worldScale());
        return s;
    }
    const auto& box = static_cast<const BoxCollider&>(collider);
    const Vec3 scale = o.worldScale();
    s.sphere = false;
    s.turned = false;
    s.center = o.transformPoint(box.center);
    s.half = {std::fabs(box.size.x * scale.x) * 0.5f, std::fabs(box.size.y * scale.y) * 0.5f,
              std::fabs(box.size.z * scale.z) * 0.5f};
    return s;
}

// A box's axes: the heading of the object's x axis on the ground; the z axis
// is square to it.
void turnShape(Shape& s, const Collider& collider) {
    if (s.turned) return;
    s.turned = true;
    const Mat3 r = collider.gameObject().worldRotation();
    const float hx = r.m[0][0], hz = r.m[2][0];
    const float len = std::sqrt(hx * hx + hz * hz);
    if (len > 1e-6f) {
        s.axisX = {hx / len, 0, hz / len};
        s.axisZ = {-s.axisX.z, 0, s.axisX.x};
    }
}

Shape shapeOf(const Collider& collider) {
    Shape s = placedShape(collider);
    turnShape(s, collider);
    return s;
}

// How far to move shape `a` to part it from `b` (zero when they do not overlap
// by more than `skin`), and the unit direction of the move.
struct Separation {
    bool overlap = false;
    Vec3 normal{0, 1, 0};
    float depth = 0;
};

Separation sphereSphere(const Shape& a, const Shape& b, float skin) {
    Separation r;
    const Vec3 d = a.center - b.center;
    const float dist = d.length();
    const float reach = a.radius + b.radius;
    if (dist >= reach + skin) return r;
    r.overlap = true;
    r.depth = reach - dist;
    if (dist > 1e-6f) r.normal = d * (1.0f / dist);
    return r;
}

// Sphere `a` against box `b`.
Separation sphereBox(const Shape& a, const Shape& b, float skin) {
    Separation r;
    const Vec3 d = a.center - b.center;
    const Vec3 local{Vec3::dot(d, b.axisX), d.y, Vec3::dot(d, b.axisZ)};
    const Vec3 closest{std::clamp(local.x, -b.half.x, b.half.x), std::clamp(local.y, -b.half.y, b.half.y),
                       std::clamp(local.z, -b.half.z, b.half.z)};
    const Vec3 out = local - closest;
    const float dist = out.length();
    Vec3 n{};
    if (dist > 1e-6f) {
        if (dist >= a.radius + skin) return r;
        r.depth = a.radius - dist;
        n = out * (1.0f / dist);
    } else {
        // The centre is inside: leave through the nearest face.
        const float fx = b.half.x - std::fabs(local.x), fy = b.half.y - std::fabs(local.y),
                    fz = b.half.z - std::fabs(local.z);
        if (fy <= fx && fy <= fz) {
            n = {0, local.y < 0 ? -1.0f : 1.0f, 0};
            r.depth = fy + a.radius;
        } else if (fx <= fz) {
            n = {local.x < 0 ? -1.0f : 1.0f, 0, 0};
            r.depth = fx + a.radius;
        } else {
            n = {0, 0, local.z < 0 ? -1.0f : 1.0f};
            r.depth = fz + a.radius;
        }
    }
    r.overlap = true;
    r.normal = b.axisX * n.x + Vec3{0, n.y, 0} + b.axisZ * n.z;
    return r;
}

// Two boxes that turn about the vertical axis only: the separating axes are
// the vertical and the four horizontal box axes.
Separation boxBox(const Shape& a, const Shape& b, float skin) {
    Separation r;
    const Vec3 d = a.center - b.center;
    const Vec3 axes[5] = {{0, 1, 0}, a.axisX, a.axisZ, b.axisX, b.axisZ};
    float best = 0;
    for (int i = 0; i < 5; ++i) {
        const Vec3 l = axes[i];
        float reach = 0;
        if (i == 0) {
            reach = a.half.y + b.half.y;
        } else {
            reach = a.half.x * std::fabs(Vec3::dot(a.axisX, l)) + a.half.z * std::fabs(Vec3::dot(a.axisZ, l)) +
                    b.half.x * std::fabs(Vec3::dot(b.axisX, l)) + b.half.z * std::fabs(Vec3::dot(b.axisZ, l));
        }
        const float along = Vec3::dot(d, l);
        const float depth = reach - std::fabs(along);
        if (depth <= -skin) return r;
        if (i == 0 || depth < best) {
            best = depth;
            r.normal = along < 0 ? -l : l;
        }
    }
    r.overlap = true;
    r.depth = best;
    return r;
}

// True when sphere `a` is surely more than `skin` away from box `b`: its
// centre is farther across the ground than the box reaches on any heading,
// with room to spare for rounding, or farther up or down. A cheap test before
// the exact one; it never turns away a pair the exact test would part.
bool surelyApart(const Shape& a, const Shape& b, float skin) {
    if (!a.sphere || b.sphere) return false;
    const Vec3 d = a.center - b.center;
    const float across = (a.radius + b.half.x + b.half.z + skin) * 1.001f + 1e-4f;
    const float upDown = (a.radius + b.half.y + skin) * 1.001f + 1e-4f;
    return d.x * d.x + d.z * d.z > across * across || std::fabs(d.y) > upDown;
}

Separation separate(const Shape& a, const Shape& b, float skin) {
    if (a.sphere && b.sphere) return sphereSphere(a, b, skin);
    if (a.sphere) return sphereBox(a, b, skin);
    if (b.sphere) {
        Separation r = sphereBox(b, a, skin);
        r.normal = -r.normal;
        return r;
    }
    return boxBox(a, b, skin);
}

// Scratch lists of a step, one set per thread that steps a world; their
// storage is kept from step to step.
std::vector<Shape>& solidScratch() {
    thread_local std::vector<Shape> shapes;  // the solids' placed shapes, by solids_ entry
    return shapes;
}
std::vector<Shape>& ownShapeScratch() {
    thread_local std::vector<Shape> shapes;  // a body's own shapes, by bodyColliders_ entry
    return shapes;
}
std::vector<char>& ownPlacedScratch() {
    thread_local std::vector<char> placed;
    return placed;
}

}  // namespace

PhysicsWorld::PhysicsWorld(Trace& trace) : trace_(trace) {
    // The step's scratch lists get their room here, on the thread that makes
    // the world and steps it, not in the first step a body moves in.
    solidScratch().reserve(512);
    ownShapeScratch().reserve(16);
    ownPlacedScratch().reserve(16);
    bodies_.reserve(8);
    bodyColliders_.reserve(16);
    solids_.reserve(512);
    triggers_.reserve(512);
    nowTouching_.reserve(16);
    states_.reserve(8);
}

bool PhysicsWorld::overlaps(const Collider& a, const Collider& b) {
    return separate(shapeOf(a), shapeOf(b), kContactSkin).overlap;
}

// What a step meets depends on the tree (what is in it, what is on) and on
// which colliders are trigger volumes: while neither changed, the lists of
// the last step hold.
bool PhysicsWorld::collectedStillHolds(const Scene& scene) const {
    if (scene.treeChanges() != collectedAt_) return false;
    for (const Collider* c : solids_)
        if (c->isTrigger) return false;
    for (const Collider* c : triggers_)
        if (!c->isTrigger) return false;
    return true;
}

void PhysicsWorld::collect(Scene& scene) {
    if (collectedStillHolds(scene)) return;
    collectedAt_ = scene.treeChanges();
    bodies_.clear();
    bodyColliders_.clear();
    solids_.clear();
    triggers_.clear();
    for (Component* c : scene.physicsBodies()) {
        if (!c->gameObject().activeInHierarchy()) continue;
        if (Rigidbody* body = c->asRigidbody()) bodies_.push_back(body);
    }
    for (Component* c : scene.physicsComponents()) {
        if (c->classInfo().isBody && c->asRigidbody()) continue;  // listed above
        if (!c->gameObject().activeInHierarchy()) continue;
        if (Collider* collider = c->asCollider()) {
            if (Rigidbody* owner = owningBody(*collider)) {
                bodyColliders_.push_back({collider, owner});
            } else if (collider->isTrigger) {
                triggers_.push_back(collider);
            } else {
                solids_.push_back(collider);
            }
        }
    }
}

// The body a collider moves with: the nearest one on its object or above it,
// the first of that object's. An active collider's objects are all active,
// so its body is among the active ones collected.
Rigidbody* PhysicsWorld::owningBody(const Collider& collider) const {
    if (bodies_.empty()) return nullptr;
    for (const GameObject* o = &collider.gameObject(); o; o = o->parent())
        for (Rigidbody* body : bodies_)
            if (&body->gameObject() == o) return body;
    return nullptr;
}

PhysicsWorld::BodyState& PhysicsWorld::stateOf(const Rigidbody& body) {
    const std::uint64_t id = body.gameObject().id();
    for (BodyState& s : states_)
        if (s.body == &body && s.objectId == id) return s;
    // Reuse the storage of a state whose body is gone.
    for (BodyState& s : states_) {
        if (s.body == nullptr) {
            s.body = &body;
            s.objectId = id;
            s.touching.clear();
            return s;
        }
    }
    states_.push_back(BodyState{&body, id, {}, false});
    states_.back().touching.reserve(16);
    return states_.back();
}

void PhysicsWorld::move(Rigidbody& body, float dt) {
    if (body.useGravity) body.velocity += kGravity * dt;
    GameObject& object = body.gameObject();
    object.setPosition(object.position() + body.velocity * dt);

    // The solids do not move while a body does (none of them moves with a
    // body): their shapes are placed once for every collider and pass.
    std::vector<Shape>& solidShapes = solidScratch();
    bool solidsPlaced = false;
    for (const Entry& own : bodyColliders_) {
        if (own.body != &body || own.collider->isTrigger) continue;
        if (!solidsPlaced) {
            solidShapes.clear();
            // Room for the whole path at once, so a growing path never
            // reallocates it in the middle of a run.
            if (solidShapes.capacity() < solids_.size())
                solidShapes.reserve(std::max<std::size_t>(512, 2 * solids_.size()));
            for (const Collider* solid : solids_) solidShapes.push_back(placedShape(*solid));
            solidsPlaced = true;
        }
        Shape shape = shapeOf(*own.collider);
        // Faces under the body first: where two floor pieces meet, the body
        // rests on the face of one and then clears the other's edge, instead of
        // being pushed sideways by the edge and drifting off the path.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < solidShapes.size(); ++i) {
                Shape& solid = solidShapes[i];
                if (surelyApart(shape, solid, 0)) continue;
                turnShape(solid, *solids_[i]);
                const Separation s = separate(shape, solid, 0);
                if (!s.overlap || s.depth <= 0) continue;
                if (pass == 0 && s.normal.y < kFloorNormalY) continue;
                // A floor is met straight up. The push-out from the shared edge of two
                // floor pieces, with the body right over the seam, leans a hair to the
                // side; taken as it is, it would turn a little of each step's fall into
                // sideways speed that nothing takes away, and the body would creep off
                // the path seam after seam.
                const Vec3 normal = pass == 0 ? Vec3{0, 1, 0} : s.normal;
                const Vec3 push = normal * s.depth;
                object.setPosition(object.position() + push);
                shape.center += push;
                const float into = Vec3::dot(body.velocity, normal);
                if (into < 0) body.velocity = body.velocity - normal * into;
            }
        }
    }
}

void PhysicsWorld::reportContacts(Rigidbody& body, BodyState& state) {
    GameObject& object = body.gameObject();
    nowTouching_.clear();
    // The body's own shapes are placed once, and again after a handler ran
    // (it may have moved the body); a volume's once, when a collider of the
    // body is there to meet it.
    std::vector<Shape>& ownShapes = ownShapeScratch();
    std::vector<char>& ownPlaced = ownPlacedScratch();
    ownShapes.resize(bodyColliders_.size());
    ownPlaced.assign(bodyColliders_.size(), 0);
    for (Collider* volume : triggers_) {
        // A handler may switch the figure or a volume off, or the volume's object
        // may be switched off by an earlier contact of this step.
        if (!object.activeInHierarchy()) break;
        GameObject& owner = volume->gameObject();
        if (!owner.activeInHierarchy()) continue;
        bool touching = false;
        bool volumePlaced = false;
        Shape there;
        for (std::size_t i = 0; i < bodyColliders_.size(); ++i) {
            const Entry& own = bodyColliders_[i];
            if (own.body != &body || !own.collider->gameObject().activeInHierarchy()) continue;
            if (!ownPlaced[i]) ownShapes[i] = shapeOf(*own.collider), ownPlaced[i] = 1;
            if (!volumePlaced) there = placedShape(*volume), volumePlaced = true;
            if (surelyApart(ownShapes[i], there, kContactSkin)) continue;
            turnShape(there, *volume);
            if (separate(ownShapes[i], there, kContactSkin).overlap) {
                touching = true;
                break;
            }
        }
        if (!touching) continue;
        const VolumeKey key{volume, owner.id()};
        nowTouching_.push_back(key);
        if (std::find(state.touching.begin(), state.touching.end(), key) != state.touching.end()) continue;

        if (trace_.enabled()) trace_.line("contact", std::to_string(owner.id()) + " " + owner.tag());
        // Handlers may add components to the figure: walk by index.
        for (std::size_t i = 0; i < object.components().size(); ++i) {
            if (!object.activeInHierarchy()) break;
            object.components()[i]->onTriggerEnter(*volume);
        }
        ownPlaced.assign(bodyColliders_.size(), 0);
    }
    state.touching.swap(nowTouching_);
}

void PhysicsWorld::recordPreviousPositions(Scene& scene) {
    for (Component* c : scene.physicsBodies()) {
        Rigidbody* body = c->asRigidbody();
        if (!body || !c->gameObject().activeInHierarchy()) continue;
        body->previousPosition = c->gameObject().position();
        body->hasPreviousPosition = true;
    }
}

void PhysicsWorld::step(Scene& scene, float dt) {
    collect(scene);
    for (BodyState& s : states_) s.seen = false;

    for (Rigidbody* body : bodies_)
        if (!body->isKinematic && body->gameObject().activeInHierarchy()) move(*body, dt);

    for (Rigidbody* body : bodies_) {
        BodyState& state = stateOf(*body);
        state.seen = true;
        if (!body->gameObject().activeInHierarchy()) {
            state.touching.clear();
            continue;
        }
        reportContacts(*body, state);
    }

    // A body that is switched off or gone begins its contacts afresh when it is back.
    for (BodyState& s : states_) {
        if (s.seen) continue;
        s.body = nullptr;
        s.objectId = 0;
        s.touching.clear();
    }
}

}  // namespace engine
