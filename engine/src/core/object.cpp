/*
 * Implements the tree of game objects: ownership of children and components, switching on and off,
 * placement relative to the parent, lookup by name and message delivery. Each object takes a slot
 * in a process-wide table for its lifetime, and ObjectRef uses that slot with a generation number
 * to notice that its object is gone. Parents own their children, while the links to parent and
 * scene are plain pointers that attaching and detaching must keep up to date. World placement is
 * worked out through the parent chain on each call and not cached.
 */
#include "engine/core/object.h"

#include <cassert>

#include "engine/core/component.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"

namespace engine {

namespace {

// Process-wide table of live objects, so references can be checked in O(1).
struct Slot {
    GameObject* object = nullptr;
    std::uint32_t generation = 0;
};
struct ObjectTable {
    std::vector<Slot> slots;
    // Indices of slots without a live object, reused last in, first out.
    std::vector<std::uint32_t> free;
    std::uint64_t nextId = 1;
};
ObjectTable& table() {
    // Never destroyed: objects held by other statics may outlive any static here.
    static ObjectTable* t = new ObjectTable;
    return *t;
}

}  // namespace

ObjectRef::ObjectRef(const GameObject* object) {
    if (object) {
        slot_ = object->slot_;
        // The generation is copied at this moment; the reference holds good only as long as the
        // slot keeps that number.
        generation_ = table().slots[slot_].generation;
    }
}

GameObject* ObjectRef::get() const {
    if (slot_ == kNoSlot) return nullptr;
    const Slot& s = table().slots[slot_];
    // A reference taken at generation 0 reads null once the object dies and the slot moves to 1,
    // even if a new object now occupies the same slot.
    return s.generation == generation_ ? s.object : nullptr;
}

void GameObject::restartIdsIfNoneAlive() {
    ObjectTable& t = table();
    // When each slot is on the free list no object is alive, so ids can restart at 1 without two
    // live objects sharing one.
    if (t.free.size() == t.slots.size()) t.nextId = 1;
}

GameObject::GameObject(std::string name) : id_(table().nextId++), name_(std::move(name)) {
    ObjectTable& t = table();
    if (!t.free.empty()) {
        slot_ = t.free.back();
        t.free.pop_back();
    } else {
        slot_ = static_cast<std::uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    t.slots[slot_].object = this;
}

GameObject::~GameObject() {
    // Children and components go first, while this object is still reachable.
    children_.clear();
    components_.clear();
    ObjectTable& t = table();
    t.slots[slot_].object = nullptr;
    // Must happen before the slot is reused, or old references would resolve to the next object
    // placed there.
    ++t.slots[slot_].generation;
    t.free.push_back(slot_);
}

// Reads the parent's cached flag, so the parent must be refreshed first; the recursion goes top
// down for that reason.
void GameObject::refreshActiveInHierarchy() {
    activeInHierarchy_ = activeSelf_ && (!parent_ || parent_->activeInHierarchy_);
    for (auto& c : children_) c->refreshActiveInHierarchy();
}

void GameObject::propagateActive(bool becameActive) {
    // Only objects whose own switch is on change state with their parent.
    for (auto& c : components_) {
        // Components that have not been created yet get neither callback.
        if (!c->created_) continue;
        if (becameActive) {
            c->onEnable();
        } else {
            ++c->routineEpoch_;
            c->onDisable();
        }
    }
    for (auto& child : children_)
        if (child->activeSelf_) child->propagateActive(becameActive);
}

void GameObject::setActiveSilently(bool on) {
    activeSelf_ = on;
    refreshActiveInHierarchy();
    if (scene_) scene_->noteSwitch();
}

void GameObject::setActive(bool on) {
    if (activeSelf_ == on) return;
    // Under a parent that is off, the effective state stays off whichever way the switch goes, so
    // no callbacks are due.
    const bool parentActive = !parent_ || parent_->activeInHierarchy();
    activeSelf_ = on;
    // The whole subtree is refreshed before any callback runs, so onEnable and onDisable see the
    // new state everywhere below this object.
    refreshActiveInHierarchy();
    if (scene_) scene_->noteSwitch();
    if (parentActive) propagateActive(on);
}

Mat3 GameObject::worldRotation() const { return parent_ ? parent_->worldRotation() * localRotation_ : localRotation_; }

Vec3 GameObject::worldScale() const { return parent_ ? parent_->worldScale() * localScale_ : localScale_; }

Vec3 GameObject::transformPoint(Vec3 local) const {
    // Scale, then rotation, then translation, repeated for each ancestor. setPosition undoes these
    // in the opposite order.
    Vec3 p = localPosition_ + localRotation_ * (local * localScale_);
    return parent_ ? parent_->transformPoint(p) : p;
}

Vec3 GameObject::position() const { return parent_ ? parent_->transformPoint(localPosition_) : localPosition_; }

void GameObject::setPosition(Vec3 world) {
    if (!parent_) {
        localPosition_ = world;
        return;
    }
    // Inverse of the parent's placement: undo translation, rotation, then scale.
    const Vec3 rel = world - parent_->position();
    // The transpose of a rotation matrix is its inverse.
    const Vec3 unrotated = parent_->worldRotation().transposed() * rel;
    const Vec3 s = parent_->worldScale();
    // With an unrotated parent at x = 10 and scale 2, a world x of 14 gives 4 relative to the
    // parent and 2 locally. An axis with zero scale has no inverse, so it gets 0 instead of a
    // division by zero.
    localPosition_ = {s.x != 0 ? unrotated.x / s.x : 0, s.y != 0 ? unrotated.y / s.y : 0,
                      s.z != 0 ? unrotated.z / s.z : 0};
}

void GameObject::setWorldRotation(const Mat3& world) {
    // Chosen so that the parent's rotation times the local one gives the requested world rotation
    // again.
    localRotation_ = parent_ ? parent_->worldRotation().transposed() * world : world;
}

void GameObject::setWorldEuler(Vec3 degrees) { setWorldRotation(rotationFromEuler(degrees)); }

// Multiplying on the right turns the object about its own axes, not its parent's.
void GameObject::rotateLocal(Vec3 degrees) { localRotation_ = localRotation_ * rotationFromEuler(degrees); }

// The step follows the object's axes but is measured in world units, since scale is not applied.
void GameObject::translateLocal(Vec3 v) { setPosition(position() + worldRotation() * v); }

GameObject& GameObject::addChild(std::unique_ptr<GameObject> child) {
    assert(child && !child->parent_);
    child->parent_ = this;
    // The child's subtree learns its scene here, but its components are not put on the scene's
    // lists; Scene::adopt does that after this call.
    if (scene_ != child->scene_) child->setSceneRecursive(scene_);
    child->refreshActiveInHierarchy();
    children_.push_back(std::move(child));
    return *children_.back();
}

// Ownership passes to the caller, or null comes back if the object is not a direct child. The
// detached tree keeps its scene pointer, and its active state is worked out anew without a parent
// and without callbacks.
std::unique_ptr<GameObject> GameObject::detachChild(GameObject& child) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == &child) {
            std::unique_ptr<GameObject> out = std::move(*it);
            children_.erase(it);
            out->parent_ = nullptr;
            out->refreshActiveInHierarchy();
            return out;
        }
    }
    return nullptr;
}

void GameObject::setSceneRecursive(Scene* scene) {
    scene_ = scene;
    for (auto& c : children_) c->setSceneRecursive(scene);
}

// Walks direct children one path part at a time, taking the first match on each level without
// going back to try a sibling of the same name. An empty path gives this object.
GameObject* GameObject::findChild(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (const auto& c : at->children_)
            if (c->name_ == part) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        at = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<GameObject*>(at);
}

// Depth first with the object itself before its children, so the first match in tree order wins.
GameObject* GameObject::findInTree(std::string_view name) const {
    if (name_ == name) return const_cast<GameObject*>(this);
    for (const auto& c : children_)
        if (GameObject* found = c->findInTree(name)) return found;
    return nullptr;
}

// The first part may match anywhere in the tree. For "Lamp/Bulb", a Lamp without a Bulb does not
// end the search, and later Lamps are still tried.
GameObject* GameObject::findByPath(std::string_view path) const {
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return findInTree(path);
    const std::string_view head = path.substr(0, slash);
    if (name_ == head)
        if (GameObject* found = findChild(path.substr(slash + 1))) return found;
    for (const auto& c : children_)
        if (GameObject* found = c->findByPath(path)) return found;
    return nullptr;
}

Component* GameObject::findComponentOfClass(std::string_view className) const {
    for (const auto& c : components_)
        if (c->classInfo().name == className) return c.get();
    return nullptr;
}

std::string GameObject::path() const { return parent_ ? parent_->path() + "/" + name_ : name_; }

Component& GameObject::addComponent(std::unique_ptr<Component> component) {
    assert(component && component->classInfo_ && "components are made by the registry");
    component->object_ = this;
    components_.push_back(std::move(component));
    // Added at run time to an object of a scene: the scene steps it from now on.
    if (scene_) scene_->listComponent(components_.back().get());
    return *components_.back();
}

void GameObject::sendMessage(std::string_view name) { sendMessageImpl(name, std::nullopt); }
void GameObject::sendMessage(std::string_view name, float argument) { sendMessageImpl(name, argument); }

void GameObject::sendMessageImpl(std::string_view name, std::optional<float> argument) {
    // Traced before the active check, so messages to switched-off objects appear in the trace too.
    if (scene_) scene_->world().traceMessage(*this, name, argument);
    // Receivers of a switched-off object stay silent, as for every other call.
    if (!activeInHierarchy()) return;
    // Index loop: a receiver may add components or remove this object.
    const ObjectRef self(this);
    for (std::size_t i = 0; i < components_.size(); ++i) {
        Component& c = *components_[i];
        const OperationInfo* op = c.classInfo().findOperation(name);
        if (!op) continue;
        // An operation whose parameter cannot be made from the argument is skipped silently.
        if (auto arg = messageArg(op->param, argument)) op->invoke(c, *arg);
        // The receiver may have destroyed this object, after which components_ must not be
        // touched.
        if (!self.get()) return;
    }
}

}  // namespace engine
