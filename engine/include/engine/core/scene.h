// A loaded scene: the tree of live objects and the flat list of their
// components in creation order (which for a scene load is depth first, file order).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class Component;
class World;

class Scene {
public:
    Scene(World& world, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    World& world() const { return world_; }

    // Takes a tree into the scene as a root (or under `parent`) and lists its
    // components. Creation and enable steps are the caller's business.
    GameObject& adopt(std::unique_ptr<GameObject> root, GameObject* parent = nullptr);
    const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }

    // Live components in creation order; removed ones drop out at the end of the frame.
    const std::vector<Component*>& components() const { return components_; }
    // Lists a component added to an object of this scene at run time.
    void listComponent(Component* component);
    // Components by the steps they take, in creation order.
    const std::vector<Component*>& updaters() const { return updaters_; }
    const std::vector<Component*>& fixedUpdaters() const { return fixedUpdaters_; }
    const std::vector<Component*>& animated() const { return animated_; }
    // Rigid bodies and colliders.
    const std::vector<Component*>& physicsComponents() const { return physics_; }
    // The rigid bodies among them (ClassInfo::isBody).
    const std::vector<Component*>& physicsBodies() const { return bodies_; }
    // Button widgets (ClassInfo::isButton), depth first in file order as the
    // interface draws them, so that the interface is searched without going
    // through the world's objects.
    const std::vector<Component*>& buttons() const { return buttons_; }
    // Counts what can change which buttons show: buttons taken in or removed,
    // and objects switched on or off. Starts where no earlier scene of the
    // process ended, so that a new scene never reads as an old one.
    std::uint64_t interfaceChanges() const { return interfaceChanges_; }
    // Counts every change to what the tree holds and which of it is on:
    // objects taken in or removed, components added, objects switched on or
    // off. Starts like interfaceChanges.
    std::uint64_t treeChanges() const { return treeChanges_; }
    // Called by objects of the scene when their switch changes.
    void noteSwitch() { ++interfaceChanges_, ++treeChanges_; }
    // Components that have not had their start-up step yet (some may wait on a
    // switched-off object for a long time); the engine drops the started ones.
    std::vector<Component*>& unstarted() { return unstarted_; }

    // The first object of the scene with this name, depth first.
    GameObject* findObject(std::string_view name) const;
    // The first component of the class with this registered name, depth first.
    Component* findFirstOfClass(std::string_view className) const;
    // The first component of class T in the scene, depth first.
    template <class T>
    T* findFirst() const {
        for (const auto& r : roots_)
            if (T* t = findFirstIn<T>(*r)) return t;
        return nullptr;
    }
    // Calls fn for every object, depth first.
    template <class Fn>
    void forEachObject(Fn&& fn) const {
        for (const auto& r : roots_) visit(*r, fn);
    }

    // Removal at the end of the first frame whose time is at least `dueTime`.
    void requestRemoval(GameObject& object, double dueTime);
    // Runs at the end of each frame: removes what is due, with children,
    // components and pending routines.
    void processRemovals(double frameTime);
    std::size_t objectCount() const;
    // Counts objects taken in and removals done: equal before and after a
    // frame means the frame created and removed nothing.
    std::uint64_t changeCount() const { return changes_; }

private:
    template <class T>
    static T* findFirstIn(const GameObject& o) {
        if (T* t = o.getComponent<T>()) return t;
        for (const auto& c : o.children())
            if (T* t = findFirstIn<T>(*c)) return t;
        return nullptr;
    }
    template <class Fn>
    static void visit(GameObject& o, Fn& fn) {
        fn(o);
        for (const auto& c : o.children()) visit(*c, fn);
    }
    // Lists one component; true when it is a button.
    bool listOne(Component* component);
    // Both return whether a button was among them.
    bool listComponents(GameObject& o);
    bool unlistComponents(GameObject& o);
    // The buttons again from the tree, in its order.
    void relistButtons();

    World& world_;
    std::string name_;
    std::vector<std::unique_ptr<GameObject>> roots_;
    std::vector<Component*> components_;
    std::vector<Component*> unstarted_;
    std::vector<Component*> updaters_, fixedUpdaters_, animated_, physics_, bodies_, buttons_;
    struct PendingRemoval {
        ObjectRef object;
        double dueTime;
    };
    std::vector<PendingRemoval> removals_;
    std::vector<ObjectRef> dueScratch_;
    std::vector<std::unique_ptr<GameObject>> leaving_;  // removed this frame, freed after the sweep
    std::uint64_t changes_ = 0;
    std::uint64_t interfaceChanges_, treeChanges_;
};

}  // namespace engine
