// The base of every component. The engine calls the steps below at fixed
// moments (docs/engine.md has the whole frame):
//   creation  - onCreate(), when the component comes into being
//   enable    - onEnable(), right after creation if the object is on, and at each switch-on
//   start-up  - start(), once, before the first frame or physics step
//   physics   - fixedUpdate(), every fixed step while on
//   frame     - update(), once per frame while on
//   contact   - onTriggerEnter(), when the figure's collider begins to overlap a trigger volume
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

class ClassInfo;
class Collider;
class Rigidbody;
class GameObject;
class World;

// How long a timed routine waits before it goes on.
struct Wait {
    double seconds = 0;  // game time; 0 and nextFrame() resume in the next frame
    static Wait forSeconds(double s) { return Wait{s}; }
    static Wait nextFrame() { return Wait{0}; }
};

class Component {
public:
    Component() = default;
    Component(const Component&) = default;  // templates are copied component by component
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    GameObject& gameObject() const { return *object_; }
    const ClassInfo& classInfo() const { return *classInfo_; }
    // The world of the scene the object lives in (the object must be in one).
    World& world() const;

    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void fixedUpdate() {}
    virtual void onTriggerEnter(Collider&) {}
    // Engine-internal: animation controllers advance here (frame step 8).
    virtual void animationStep(float) {}
    // Engine-internal: cheap kind tests for the physics step.
    virtual Collider* asCollider() { return nullptr; }
    virtual Rigidbody* asRigidbody() { return nullptr; }

    // Starts a timed routine owned by this component: `then` runs in a later
    // frame once `wait` is over (frame step 7), unless the object was removed
    // or switched off meanwhile.
    void startRoutine(Wait wait, std::function<void()> then);

    bool started() const { return started_; }
    const ClassInfo* classInfoPtr() const { return classInfo_; }

private:
    friend class GameObject;
    friend class Scene;
    friend class Registry;
    friend class Scheduler;
    friend class Engine;  // the runtime runs the steps; named here, not included
    GameObject* object_ = nullptr;
    const ClassInfo* classInfo_ = nullptr;
    bool started_ = false;
    bool created_ = false;
    bool removed_ = false;  // its object left the scene; swept from the component list
    // Bumped when the object is switched off or removed: routines of an older epoch end.
    std::uint32_t routineEpoch_ = 0;
};

}  // namespace engine
