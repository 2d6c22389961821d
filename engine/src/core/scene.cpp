/*
 * Keeps a scene's object trees together with flat lists of their components, sorted by what each
 * class takes part in, so that a step need not walk the trees. The trees own the objects, and the
 * lists hold raw pointers that must be swept before those objects are freed. Adding goes through
 * adopt or listComponent, while removal is requested first and carried out in processRemovals.
 * Counters record changes to the tree and to the buttons.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <atomic>

#include "engine/core/component.h"
#include "engine/core/registry.h"
#include "engine/core/time.h"
#include "engine/core/trace.h"
#include "engine/core/world.h"

namespace engine {

namespace {

// Scenes of a process take turns at numbering their interface changes: each
// starts far above where the one before could have counted to.
std::atomic<std::uint64_t> g_sceneEpoch{0};

}  // namespace

Scene::Scene(World& world, std::string name)
    : world_(world),
      name_(std::move(name)),
      interfaceChanges_((g_sceneEpoch.fetch_add(1) + 1) << 40),
      treeChanges_(interfaceChanges_) {
    components_.reserve(1024);
    unstarted_.reserve(256);
    removals_.reserve(256);
    dueScratch_.reserve(64);
    leaving_.reserve(64);
}

Scene::~Scene() {
    // The raw pointers go before the objects they point to.
    components_.clear();
    roots_.clear();
}

GameObject& Scene::adopt(std::unique_ptr<GameObject> root, GameObject* parent) {
    ++changes_, ++treeChanges_;
    GameObject* raw = root.get();
    if (parent) {
        parent->addChild(std::move(root));
    } else {
        // A root has no parent to pass on the scene, so it is set here; with a parent, addChild
        // does it.
        raw->setSceneRecursive(this);
        roots_.push_back(std::move(root));
    }
    // A new root comes last in the tree, as its buttons come last in their
    // list; a tree put under a parent can land anywhere.
    if (listComponents(*raw)) {
        ++interfaceChanges_;
        if (parent) relistButtons();
    }
    return *raw;
}

void Scene::listComponent(Component* component) {
    ++treeChanges_;
    // Added to an object already in the tree: its button may belong anywhere.
    if (listOne(component)) {
        ++interfaceChanges_;
        relistButtons();
    }
}

// A component may land on several lists. processRemovals must sweep each list filled here, or it
// would keep a dangling pointer.
bool Scene::listOne(Component* component) {
    components_.push_back(component);
    unstarted_.push_back(component);
    const ClassInfo& info = component->classInfo();
    if (info.hasUpdate) updaters_.push_back(component);
    if (info.hasFixedUpdate) fixedUpdaters_.push_back(component);
    if (info.hasAnimationStep) animated_.push_back(component);
    if (info.takesPartInPhysics) physics_.push_back(component);
    if (info.isBody) bodies_.push_back(component);
    if (info.isButton) buttons_.push_back(component);
    return info.isButton;
}

bool Scene::listComponents(GameObject& o) {
    bool button = false;
    // The call stands left of || on purpose: the other way round, finding one button would stop
    // the remaining components from being listed.
    for (auto& c : o.components()) button = listOne(c.get()) || button;
    for (auto& child : o.children()) button = listComponents(*child) || button;
    return button;
}

// Rebuilds the list in the order forEachObject visits the tree, leaving out components already
// marked as removed.
void Scene::relistButtons() {
    buttons_.clear();
    forEachObject([&](GameObject& o) {
        for (auto& c : o.components())
            if (c->classInfo().isButton && !c->removed_) buttons_.push_back(c.get());
    });
}

bool Scene::unlistComponents(GameObject& o) {
    bool button = false;
    for (auto& c : o.components()) {
        c->removed_ = true;  // swept below
        button = button || c->classInfo().isButton;
    }
    // The recursion comes first here too, so that the whole subtree is marked even after a button
    // was found.
    for (auto& child : o.children()) button = unlistComponents(*child) || button;
    return button;
}

GameObject* Scene::findObject(std::string_view name) const {
    for (const auto& r : roots_)
        if (GameObject* o = r->findInTree(name)) return o;
    return nullptr;
}

Component* Scene::findFirstOfClass(std::string_view className) const {
    Component* found = nullptr;
    forEachObject([&](GameObject& o) {
        // The walk does not stop early, so the check keeps the first match from being overwritten.
        if (!found) found = o.findComponentOfClass(className);
    });
    return found;
}

void Scene::requestRemoval(GameObject& object, double dueTime) {
    // Held as an ObjectRef, since the object may be destroyed by other means before its time
    // comes.
    removals_.push_back({ObjectRef(&object), dueTime});
    object.removalPending_ = true;
}

void Scene::processRemovals(double frameTime) {
    if (removals_.empty()) return;
    dueScratch_.clear();
    // Requests whose object is gone are dropped, those not yet due stay, and the due ones move to
    // the scratch list in the order they were made.
    std::erase_if(removals_, [&](const PendingRemoval& r) {
        if (!r.object.get()) return true;
        if (!timeReached(frameTime, r.dueTime)) return false;
        dueScratch_.push_back(r.object);
        return true;
    });
    if (dueScratch_.empty()) return;
    for (const ObjectRef& ref : dueScratch_) {
        GameObject* o = ref.get();
        if (!o) continue;
        // Due along with a parent that already left: it goes with that parent.
        const GameObject* top = o;
        while (top->parent()) top = top->parent();
        // A detached tree has no parent, so its top is what leaving_ holds. If a parent and its
        // child are both due and the parent goes first, the child's top is that parent and it is
        // skipped. An object requested twice is its own top and is skipped the second time.
        if (std::any_of(leaving_.begin(), leaving_.end(), [&](const auto& l) { return l.get() == top; })) continue;
        ++changes_, ++treeChanges_;
        world_.trace().line("remove", std::to_string(o->id()) + " " + o->name());
        // Marks the components only; they stay on the lists until the sweep after the loop.
        if (unlistComponents(*o)) ++interfaceChanges_;
        if (GameObject* p = o->parent()) {
            // Moving the tree into leaving_ keeps it alive, so later references in this loop can
            // still be resolved and the sweep can read removed_.
            leaving_.push_back(p->detachChild(*o));
        } else {
            auto it = std::find_if(roots_.begin(), roots_.end(), [&](const auto& r) { return r.get() == o; });
            if (it != roots_.end()) {
                leaving_.push_back(std::move(*it));
                roots_.erase(it);
            }
        }
    }
    // One sweep of the lists for all that left, before their components are freed.
    const auto gone = [](Component* c) { return c->removed_; };
    std::erase_if(components_, gone);
    std::erase_if(unstarted_, gone);
    std::erase_if(updaters_, gone);
    std::erase_if(fixedUpdaters_, gone);
    std::erase_if(animated_, gone);
    std::erase_if(physics_, gone);
    std::erase_if(bodies_, gone);
    std::erase_if(buttons_, gone);
    // The removed objects are destroyed here, once no list points to their components.
    leaving_.clear();
}

std::size_t Scene::objectCount() const {
    std::size_t n = 0;
    forEachObject([&](GameObject&) { ++n; });
    return n;
}

}  // namespace engine
