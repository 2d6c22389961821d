// The registry of component classes: for each class its scene-editor fields,
// its named operations (reached by messages, buttons, scene reactions and the
// script's `call`) and a way to create and copy it. Everything by exact name.
// JSON appears here only by declaration; the codecs live in field_codec.h.
#pragma once

#include <cstdint>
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

struct OperationInfo {
    std::string name;
    ParamKind param = ParamKind::None;
    std::function<void(Component&, const OpArg&)> invoke;
};

struct FieldInfo {
    std::string name;
    std::function<Status(Component&, const Json&, const FieldContext&)> read;
    std::function<Json(const Component&)> write;
    std::function<void(Component&, const RemapTable&)> remap;  // empty for plain values
};

class ClassInfo {
public:
    std::string name;
    std::function<std::unique_ptr<Component>()> create;
    std::function<std::unique_ptr<Component>(const Component&)> clone;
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
        f.read = [member](Component& c, const Json& j, const FieldContext& ctx) {
            return FieldCodec<T>::read(static_cast<C&>(c).*member, j, ctx);
        };
        f.write = [member](const Component& c) { return FieldCodec<T>::write(static_cast<const C&>(c).*member); };
        if constexpr (requires(T & x, const RemapTable& t) { FieldCodec<T>::remap(x, t); })
            f.remap = [member](Component& c, const RemapTable& t) {
                FieldCodec<T>::remap(static_cast<C&>(c).*member, t);
            };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A whole-number field whose values must lie in [range.low, range.high]:
    // the game counts with it, so a value near the type's bounds would overflow.
    template <class T, class B>
    ClassBuilder& field(std::string name, T B::*member, IntRange range) {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
        field(std::move(name), member);
        info_.fields.back().read = [member, range](Component& c, const Json& j, const FieldContext& ctx) -> Status {
            T value{};
            if (Status e = FieldCodec<T>::read(value, j, ctx); !e) return e;
            if (std::cmp_less(value, range.low) || std::cmp_greater(value, range.high))
                return Error{"number out of range (" + std::to_string(range.low) + " to " + std::to_string(range.high) +
                             ")"};
            static_cast<C&>(c).*member = value;
            return {};
        };
        return *this;
    }

    // Marks the class as the button widget (ClassInfo::isButton).
    ClassBuilder& buttonWidget() {
        info_.isButton = true;
        return *this;
    }

    ClassBuilder& op(std::string name, void (C::*fn)()) {
        return add(std::move(name), ParamKind::None, [fn](Component& c, const OpArg&) { (static_cast<C&>(c).*fn)(); });
    }
    ClassBuilder& op(std::string name, void (C::*fn)(std::int32_t)) {
        return add(std::move(name), ParamKind::Int,
                   [fn](Component& c, const OpArg& a) { (static_cast<C&>(c).*fn)(std::get<std::int32_t>(a)); });
    }
    ClassBuilder& op(std::string name, void (C::*fn)(float)) {
        return add(std::move(name), ParamKind::Float,
                   [fn](Component& c, const OpArg& a) { (static_cast<C&>(c).*fn)(std::get<float>(a)); });
    }
    ClassBuilder& op(std::string name, void (C::*fn)(Vec2)) {
        return add(std::move(name), ParamKind::Pair,
                   [fn](Component& c, const OpArg& a) { (static_cast<C&>(c).*fn)(std::get<Vec2>(a)); });
    }
    ClassBuilder& op(std::string name, void (C::*fn)(const std::string&)) {
        return add(std::move(name), ParamKind::String,
                   [fn](Component& c, const OpArg& a) { (static_cast<C&>(c).*fn)(std::get<std::string>(a)); });
    }

private:
    ClassBuilder& add(std::string name, ParamKind kind, std::function<void(Component&, const OpArg&)> fn) {
        info_.operations.push_back(OperationInfo{std::move(name), kind, std::move(fn)});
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
        info->create = [raw]() -> std::unique_ptr<Component> {
            auto c = std::make_unique<C>();
            c->classInfo_ = raw;
            return c;
        };
        info->clone = [raw](const Component& from) -> std::unique_ptr<Component> {
            auto c = std::make_unique<C>(static_cast<const C&>(from));
            c->classInfo_ = raw;
            c->object_ = nullptr;
            c->started_ = false;
            c->created_ = false;
            c->removed_ = false;
            c->routineEpoch_ = 0;
            return c;
        };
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
    std::vector<std::unique_ptr<ClassInfo>> classes_;
};

}  // namespace engine
