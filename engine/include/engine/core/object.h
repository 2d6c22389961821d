// Scene objects: a name, a tag, an on/off switch, a placement relative to the
// parent, children and an ordered list of components.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class ClassInfo;
class Component;
class GameObject;
class Scene;

// A checked reference to a scene object: it reads as null once the object is gone.
// Slots are process-wide, so references work in scenes, templates and tests alike.
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(const GameObject* object);
    GameObject* get() const;
    GameObject* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool isSet() const { return slot_ != kNoSlot; }
    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;

private:
    static constexpr std::uint32_t kNoSlot = 0xffffffffu;
    std::uint32_t slot_ = kNoSlot;
    std::uint32_t generation_ = 0;
};

class GameObject {
public:
    explicit GameObject(std::string name = "GameObject");
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    // Unique for the process, never reused; the trace and the state dump use it.
    std::uint64_t id() const { return id_; }
    // Numbers objects from 1 again when none is alive, so that each run in a
    // process traces the same ids for the same seed and script.
    static void restartIdsIfNoneAlive();
    ObjectRef ref() const { return ObjectRef(this); }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }

    // The object's own switch, and whether it and every parent are on.
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Switching on runs the enable steps of the components that become active;
    // switching off runs their disable steps and ends their routines.
    void setActive(bool on);
    // Sets the switch without running any step (files and copies, before creation).
    void setActiveSilently(bool on);

    // Placement relative to the parent.
    Vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vec3 p) { localPosition_ = p; }
    const Mat3& localRotation() const { return localRotation_; }
    void setLocalRotation(const Mat3& r) { localRotation_ = r; }
    void setLocalEuler(Vec3 degrees) { localRotation_ = rotationFromEuler(degrees); }
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) { localScale_ = s; }

    // World placement, derived through the parents.
    Vec3 position() const;
    void setPosition(Vec3 world);
    Mat3 worldRotation() const;
    // Sets the world rotation from angles about the three axes.
    void setWorldEuler(Vec3 degrees);
    void setWorldRotation(const Mat3& world);
    // Turns the object about its own axes.
    void rotateLocal(Vec3 degrees);
    // Moves the object by a vector given along its own axes.
    void translateLocal(Vec3 v);
    // Maps a point given in this object's space to world space.
    Vec3 transformPoint(Vec3 local) const;
    Vec3 worldScale() const;

    GameObject* parent() const { return parent_; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    GameObject& addChild(std::unique_ptr<GameObject> child);
    std::unique_ptr<GameObject> detachChild(GameObject& child);
    // A direct child by name, or a path "a/b/c" of children.
    GameObject* findChild(std::string_view path) const;
    // This object or the first object below it with this name, depth first.
    GameObject* findInTree(std::string_view name) const;
    // The one rule for object paths in scene data: "Name" is the first object
    // of that name here or below (depth first, file order); "A/B/C" is the
    // child path B/C below the first such object named A that has it.
    GameObject* findByPath(std::string_view path) const;
    // Path from the root: "Root/Child/Grandchild".
    std::string path() const;

    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    Component& addComponent(std::unique_ptr<Component> component);
    // The first component of class T (or of a class derived from T).
    template <class T>
    T* getComponent() const;
    // The first component whose registered class has this name.
    Component* findComponentOfClass(std::string_view className) const;

    // A named message: every component of this object with an operation of that
    // name runs it now, in component order. No receiver is no error.
    void sendMessage(std::string_view name);
    void sendMessage(std::string_view name, float argument);

    // The scene the object lives in; null for templates and loose objects.
    Scene* scene() const { return scene_; }
    bool removalPending() const { return removalPending_; }

private:
    friend class Scene;
    void sendMessageImpl(std::string_view name, std::optional<float> argument);
    void setSceneRecursive(Scene* scene);
    void propagateActive(bool becameActive);
    // Recomputes the cached hierarchy switch of this object and its children.
    void refreshActiveInHierarchy();

    std::uint64_t id_;
    std::uint32_t slot_;
    std::string name_;
    std::string tag_ = "Untagged";
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;  // cache: this object and every parent are on
    bool removalPending_ = false;
    Vec3 localPosition_{};
    Mat3 localRotation_{};
    Vec3 localScale_{1, 1, 1};
    GameObject* parent_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;

    friend class ObjectRef;
};

// Set when a class is registered: lets getComponent<T> compare class records
// instead of casting, which matters in the per-step paths.
template <class T>
struct RegisteredClass {
    static inline const ClassInfo* info = nullptr;
};

template <class T>
T* GameObject::getComponent() const {
    // Most lookups name the exact registered class: compare records first,
    // then fall back to a cast (base classes such as Collider, subclasses).
    if (const ClassInfo* info = RegisteredClass<T>::info) {
        for (const auto& c : components_)
            if (c->classInfoPtr() == info) return static_cast<T*>(c.get());
    }
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

// findByPath over the roots of a scene or scene file, in order.
template <class Roots>
GameObject* findByPath(const Roots& roots, std::string_view path) {
    for (const auto& root : roots)
        if (GameObject* found = root->findByPath(path)) return found;
    return nullptr;
}

}  // namespace engine
