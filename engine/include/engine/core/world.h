// What a component may ask of the world it lives in: the log, the shared
// generator, time, its scene and the assets, creating and removing objects,
// scene reloads, quitting, scene events, links, the main-thread queue, and the
// subsystems the runtime provides (physics, sound, input, settings, ...),
// found by their type without this layer knowing them.
//
// A component reaches its world through its object's scene
// (Component::world()); a subsystem is handed what it needs instead. The
// runtime's Engine is the one implementation. Main thread only, except post().
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/answers.h"
#include "engine/core/math.h"
#include "engine/core/type_key.h"

namespace engine {

class Assets;
class GameObject;
class Random;
class Registry;
class Scene;
class Scheduler;
class Trace;
struct SceneFile;
struct Template;

class World;

// A reference to a world that reads null once the world is gone, for hooks
// that may outlive it (the game's static facades).
class WorldRef {
public:
    WorldRef() = default;
    World* get() const { return self_ ? *self_ : nullptr; }

private:
    friend class World;
    explicit WorldRef(std::shared_ptr<World* const> self) : self_(std::move(self)) {}
    std::shared_ptr<World* const> self_;
};

class World {
public:
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    virtual Trace& trace() = 0;
    // The one shared generator of the process (seeded by the application).
    virtual Random& random() = 0;
    virtual Registry& registry() = 0;
    virtual Assets& assets() = 0;
    virtual Scene& scene() = 0;
    virtual bool hasScene() const = 0;
    // Timed routines of the scene's components (see Component::startRoutine).
    virtual Scheduler& scheduler() = 0;

    // Frame counter of the process (0 for the first frame) and game time at
    // the start of the current frame, in seconds.
    virtual std::int64_t frame() const = 0;
    virtual double time() const = 0;
    // Game time at the start of the next frame.
    virtual double nextFrameTime() const = 0;
    // Duration of the current frame in seconds (already scaled).
    virtual float deltaTime() const = 0;
    // The fixed physics step in seconds (0.02 by default).
    virtual float fixedDeltaTime() const = 0;
    // How far the time not yet spent in physics steps reaches into the next
    // step, 0 to 1.
    virtual float physicsStepFraction() const = 0;
    // Size the interface is designed for, in pixels (see ui/layout.h).
    virtual Vec2 referenceSize() const = 0;

    // Copies a template into the scene at a world position, with no rotation;
    // its components get their creation and enable steps now and their
    // start-up step at the beginning of the next frame.
    virtual GameObject* instantiate(const Template& tpl, Vec3 position) = 0;
    // Removes an object at the end of the frame, or `delay` seconds later.
    virtual void destroy(GameObject& object, double delay = 0) = 0;
    // Runs the creation and enable steps of components added since (a
    // component that adds components to its own object, tests that build
    // scenes by hand).
    virtual void createComponents(GameObject& root) = 0;
    virtual void reloadScene() = 0;
    virtual void quit() = 0;
    // A named scene event for the scene's state machines.
    virtual void broadcast(std::string_view event) = 0;
    // Hands an http or https address to the system; anything else is refused
    // with an error line.
    virtual void openLink(std::string_view url) = 0;
    // Opens a page shipped with the game (assets' site/ folder: "about.html",
    // "about.html#store") as a local file; a name with any path in it, or one
    // that is not there, is refused with an error line.
    virtual void openBundledPage(std::string_view page) = 0;
    // Trace lines of named messages and animation triggers.
    virtual void traceMessage(const GameObject& target, std::string_view name, std::optional<float> argument) = 0;
    virtual void traceAnim(const GameObject& target, std::string_view trigger) = 0;

    // Any thread may post; the work runs on the main thread in step 1 of the
    // next frame, or, inside a DeliveryScope, with that ticket's answer.
    virtual void post(std::function<void()> work) = 0;
    // Main thread: a promise that a service answers about `seconds` from now
    // (at least one frame); see core/answers.h.
    virtual Ticket expectAnswer(double seconds) = 0;

    // Hooks for subsystems that follow the scenes (the state machines):
    // the loaded scene file (null before one is loaded), a setup called after
    // each scene tree is built and before its creation steps, and the one
    // listener of broadcast events (null removes it).
    virtual const SceneFile* sceneFile() const = 0;
    virtual void addSceneSetup(std::function<void(Scene&)> setup) = 0;
    virtual void setEventListener(std::function<void(std::string_view)> listener) = 0;

    WorldRef ref() const { return WorldRef(self_); }

    // The subsystem of type T that the runtime provided; asserts that there is one.
    template <class T>
    T& get() const {
        T* found = find<T>();
        assert(found && "no such subsystem in this world");
        return *found;
    }
    // The subsystem of type T, or null.
    template <class T>
    T* find() const {
        const TypeKey key = typeKey<T>();
        for (const auto& [k, p] : subsystems_)
            if (k == key) return static_cast<T*>(p);
        return nullptr;
    }

protected:
    virtual ~World() { *self_ = nullptr; }
    // The runtime lists its subsystems once, before the first scene; `subsystem` outlives the world's use of it.
    template <class T>
    void provide(T& subsystem) {
        assert(!find<T>() && "one subsystem per type");
        subsystems_.emplace_back(typeKey<T>(), &subsystem);
    }

private:
    std::vector<std::pair<TypeKey, void*>> subsystems_;
    std::shared_ptr<World*> self_ = std::make_shared<World*>(this);
};

}  // namespace engine
