// Handles to components that check their object is still alive.
#pragma once

#include "engine/core/object.h"

namespace engine {

// A reference to the first component of class T on a scene object.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(const GameObject* object) : object_(object) {}
    T* get() const {
        GameObject* o = object_.get();
        return o ? o->getComponent<T>() : nullptr;
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    const ObjectRef& object() const { return object_; }
    ObjectRef& object() { return object_; }

private:
    ObjectRef object_;
};

// A checked pointer to one component: reads as null once its object is gone.
// Meant for static `instance` references that outlive a scene reload.
template <class T>
class ComponentRef {
public:
    ComponentRef() = default;
    ComponentRef(T* component) : object_(component ? &component->gameObject() : nullptr), component_(component) {}
    T* get() const { return object_.get() ? component_ : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    ObjectRef object_;
    T* component_ = nullptr;
};

}  // namespace engine
