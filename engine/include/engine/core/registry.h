// The registry of component classes: for each class its scene-editor fields,
// its named operations (reached by messages, buttons, scene reactions and the
// script's `call`) and a way to create and copy it. Everything by exact name.
// JSON appears here only by declaration; the codecs live in field_codec.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/component_ref.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/result.h"

namespace engine {

using Json = nlohmann::json;

// Resolves the names that field values use while a file is read.
struct FieldContext {
    std::function<GameObject*(std::string_view)> findObject;  // within the same file
    Assets* assets = nullptr;
};

// Maps objects of a template to their copies while an instance is made.
class RemapTable {
public:
    void clear() { pairs_.clear(); }
    void add(const GameObject* from, GameObject* to) { pairs_.emplace_back(from, to); }
    // The copy of `from`, or `from` itself when it lies outside the copied tree.
    GameObject* map(GameObject* from) const {
        for (const auto& [a, b] : pairs_)
            if (a == from) return b;
        return from;
    }

private:
    std::vector<std::pair<const GameObject*, GameObject*>> pairs_;
};

// How a field type is read from a file, shown in the state dump and copied.
// Specialise for new field types; the engine's own codecs are in
// field_codec.h, which every file that registers fields includes.
template <class T, class Enable = void>
struct FieldCodec;

// The argument of a named operation.
enum class ParamKind { None, Int, Float, Pair, String };
using OpArg = std::variant<std::monostate, std::int32_t, float, Vec2, std::string>;

// A call the registry makes for a class: a plain function and the few bytes
// it was made with (a member pointer, a range, the class's entry). Each
// class's fields and operations used to carry a std::function apiece, which
// in the browser's download cost a type-erased class with its own virtual
// functions and type name for every field of every class; these share one
// function per kind of member and type, and copy as plain bytes.
template <class Sig>
class BoundCall;
template <class R, class... A>
class BoundCall<R(A...)> {
public:
    BoundCall() = default;
    // `fn` is called with a copy of `data` (trivially copyable, at most 32
    // bytes: a member function pointer, or a member pointer and a range)
    // before the call's own arguments.
    template <class Data>
    BoundCall(R (*fn)(const Data&, A...), const Data& data) {
        static_assert(std::is_trivially_copyable_v<Data> && sizeof(Data) <= sizeof(bytes_));
        std::memcpy(bytes_, &data, sizeof(Data));
        fn_ = reinterpret_cast<void (*)()>(fn);
        call_ = [](const BoundCall& self, A... args) -> R {
            Data d;
            std::memcpy(&d, self.bytes_, sizeof(Data));
            return reinterpret_cast<R (*)(const Data&, A...)>(self.fn_)(d, std::forward<A>(args)...);
        };
    }
    R operator()(A... args) const { return call_(*this, std::forward<A>(args)...); }
    explicit operator bool() const { return call_ != nullptr; }

private:
    R (*call_)(const BoundCall&, A...) = nullptr;
    void (*fn_)() = nullptr;
    alignas(std::max_align_t) unsigned char bytes_[32]{};
};

struct OperationInfo {
    std::string name;
    ParamKind param = ParamKind::None;
    BoundCall<void(Component&, const OpArg&)> invoke;
};

struct FieldInfo {
    std::string name;
    BoundCall<Status(Component&, const Json&, const FieldContext&)> read;
    BoundCall<Json(const Component&)> write;
    BoundCall<void(Component&, const RemapTable&)> remap;  // empty for plain values
};

class ClassInfo {
public:
    std::string name;
    BoundCall<std::unique_ptr<Component>()> create;
    BoundCall<std::unique_ptr<Component>(const Component&)> clone;
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    // Which per-frame steps the class overrides; the scene steps only those.
    bool hasUpdate = true, hasFixedUpdate = true, hasAnimationStep = true, takesPartInPhysics = true;
    // Rigid bodies (the class overrides asRigidbody): the scene lists them apart too.
    bool isBody = false;
    // Button widgets: the scene keeps them in a list of their own (Scene::buttons).
    bool isButton = false;

    const FieldInfo* findField(std::string_view n) const {
        for (const auto& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
    const OperationInfo* findOperation(std::string_view n) const {
        for (const auto& o : operations)
            if (o.name == n) return &o;
        return nullptr;
    }
};

// Bounds of a whole-number field, both included.
struct IntRange {
    std::int64_t low = 0, high = 0;
};

// Converts a word of text to an operation argument (the script's `call`, buttons).
std::optional<OpArg> parseOpArg(ParamKind kind, std::string_view text);
// Converts a message's optional float to the operation's argument; nullopt when
// the operation cannot take it.
std::optional<OpArg> messageArg(ParamKind kind, std::optional<float> argument);

template <class C>
class ClassBuilder {
public:
    explicit ClassBuilder(ClassInfo& info) : info_(info) {}

    // `member` may belong to a base class of C.
    template <class T, class B>
    ClassBuilder& field(std::string name, T B::*member) {
        static_assert(std::is_base_of_v<B, C>);
        FieldInfo f;
        f.name = std::move(name);
        f.read = {&Member<T, B>::read, member};
        f.write = {&Member<T, B>::write, member};
        if constexpr (requires(T & x, const RemapTable& t) { FieldCodec<T>::remap(x, t); })
            f.remap = {&Member<T, B>::remap, member};
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A whole-number field whose values must lie in [range.low, range.high]:
    // the game counts with it, so a value near the type's bounds would overflow.
    template <class T, class B>
    ClassBuilder& field(std::string name, T B::*member, IntRange range) {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
        field(std::move(name), member);
        info_.fields.back().read = {&Member<T, B>::readInRange, Ranged<T, B>{member, range}};
        return *this;
    }

    // Marks the class as the button widget (ClassInfo::isButton).
    ClassBuilder& buttonWidget() {
        info_.isButton = true;
        return *this;
    }

    ClassBuilder& op(std::string name, void (C::*fn)()) {
        return add(std::move(name), ParamKind::None, {&Operation<>::call, fn});
    }
    ClassBuilder& op(std::string name, void (C::*fn)(std::int32_t)) {
        return add(std::move(name), ParamKind::Int, {&Operation<std::int32_t>::call, fn});
    }
    ClassBuilder& op(std::string name, void (C::*fn)(float)) {
        return add(std::move(name), ParamKind::Float, {&Operation<float>::call, fn});
    }
    ClassBuilder& op(std::string name, void (C::*fn)(Vec2)) {
        return add(std::move(name), ParamKind::Pair, {&Operation<Vec2>::call, fn});
    }
    ClassBuilder& op(std::string name, void (C::*fn)(const std::string&)) {
        return add(std::move(name), ParamKind::String, {&Operation<const std::string&>::call, fn});
    }

private:
    template <class T, class B>
    struct Ranged {
        T B::*member;
        IntRange range;
    };
    template <class T, class B>
    struct Member {
        static Status read(T B::* const& member, Component& c, const Json& j, const FieldContext& ctx) {
            return FieldCodec<T>::read(static_cast<C&>(c).*member, j, ctx);
        }
        static Status readInRange(const Ranged<T, B>& r, Component& c, const Json& j, const FieldContext& ctx) {
            T value{};
            if (Status e = FieldCodec<T>::read(value, j, ctx); !e) return e;
            if (std::cmp_less(value, r.range.low) || std::cmp_greater(value, r.range.high))
                return Error{"number out of range (" + std::to_string(r.range.low) + " to " +
                             std::to_string(r.range.high) + ")"};
            static_cast<C&>(c).*r.member = value;
            return {};
        }
        // Deduced: JSON is only declared here, and complete where fields are registered.
        static auto write(T B::* const& member, const Component& c) {
            return FieldCodec<T>::write(static_cast<const C&>(c).*member);
        }
        static void remap(T B::* const& member, Component& c, const RemapTable& t) {
            FieldCodec<T>::remap(static_cast<C&>(c).*member, t);
        }
    };
    // The operation's argument as its member function takes it.
    template <class... P>
    struct Operation {
        using Fn = void (C::*)(P...);
        static void call(const Fn& fn, Component& c, const OpArg& a) {
            if constexpr (sizeof...(P) == 0)
                (static_cast<C&>(c).*fn)();
            else
                (static_cast<C&>(c).*fn)(std::get<std::remove_cvref_t<P>...>(a));
        }
    };
    ClassBuilder& add(std::string name, ParamKind kind, BoundCall<void(Component&, const OpArg&)> fn) {
        info_.operations.push_back(OperationInfo{std::move(name), kind, fn});
        return *this;
    }
    ClassInfo& info_;
};

class Registry {
public:
    template <class C>
    ClassBuilder<C> add(std::string name) {
        static_assert(std::is_base_of_v<Component, C>);
        auto info = std::make_unique<ClassInfo>();
        info->name = std::move(name);
        ClassInfo* raw = info.get();
        info->create = {&Made<C>::create, static_cast<const ClassInfo*>(raw)};
        info->clone = {&Made<C>::clone, static_cast<const ClassInfo*>(raw)};
        // A step the class (or a base between it and Component) does not
        // override has the base's member type.
        raw->hasUpdate = !std::is_same_v<decltype(&C::update), void (Component::*)()>;
        raw->hasFixedUpdate = !std::is_same_v<decltype(&C::fixedUpdate), void (Component::*)()>;
        raw->hasAnimationStep = !std::is_same_v<decltype(&C::animationStep), void (Component::*)(float)>;
        raw->takesPartInPhysics = !std::is_same_v<decltype(&C::asCollider), Collider* (Component::*)()> ||
                                  !std::is_same_v<decltype(&C::asRigidbody), Rigidbody* (Component::*)()>;
        raw->isBody = !std::is_same_v<decltype(&C::asRigidbody), Rigidbody* (Component::*)()>;
        classes_.push_back(std::move(info));
        RegisteredClass<C>::info = raw;
        return ClassBuilder<C>(*raw);
    }
    const ClassInfo* find(std::string_view name) const {
        for (const auto& c : classes_)
            if (c->name == name) return c.get();
        return nullptr;
    }
    const std::vector<std::unique_ptr<ClassInfo>>& classes() const { return classes_; }

private:
    template <class C>
    struct Made {
        static std::unique_ptr<Component> create(const ClassInfo* const& info) {
            auto c = std::make_unique<C>();
            c->classInfo_ = info;
            return c;
        }
        static std::unique_ptr<Component> clone(const ClassInfo* const& info, const Component& from) {
            auto c = std::make_unique<C>(static_cast<const C&>(from));
            c->classInfo_ = info;
            c->object_ = nullptr;
            c->started_ = false;
            c->created_ = false;
            c->removed_ = false;
            c->routineEpoch_ = 0;
            return c;
        }
    };
    std::vector<std::unique_ptr<ClassInfo>> classes_;
};

}  // namespace engine
