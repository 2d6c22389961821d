// The registry of component classes: for each class its scene-editor fields,
// its named operations (reached by messages, buttons, scene reactions and the
// script's `call`) and a way to create and copy it. Everything by exact name.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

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

// How a field type is read from a file, shown in the state dump and copied.
// Specialise for new field types.
template <class T, class Enable = void>
struct FieldCodec;

std::optional<std::string> readNumber(const Json& j, double& out);

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static std::optional<std::string> read(T& v, const Json& j, const FieldContext&) {
        double d = 0;
        if (auto e = readNumber(j, d)) return e;
        if constexpr (std::is_integral_v<T>) {
            // Range first: converting a value beyond the integer's range is undefined.
            if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
                d > static_cast<double>(std::numeric_limits<T>::max()))
                return "number out of range";
            if (d != std::trunc(d)) return "expected a whole number";
        }
        v = static_cast<T>(d);
        return std::nullopt;
    }
    static Json write(const T& v) { return v; }
};

template <>
struct FieldCodec<bool> {
    static std::optional<std::string> read(bool& v, const Json& j, const FieldContext&) {
        if (!j.is_boolean()) return "expected true or false";
        v = j.get<bool>();
        return std::nullopt;
    }
    static Json write(const bool& v) { return v; }
};

template <>
struct FieldCodec<std::string> {
    static std::optional<std::string> read(std::string& v, const Json& j, const FieldContext&) {
        if (!j.is_string()) return "expected a string";
        v = j.get<std::string>();
        return std::nullopt;
    }
    static Json write(const std::string& v) { return v; }
};

std::optional<std::string> readFloats(const Json& j, float* out, int count);

template <>
struct FieldCodec<Vec2> {
    static std::optional<std::string> read(Vec2& v, const Json& j, const FieldContext&) {
        float f[2];
        if (auto e = readFloats(j, f, 2)) return e;
        v = {f[0], f[1]};
        return std::nullopt;
    }
    static Json write(const Vec2& v) { return Json::array({v.x, v.y}); }
};
template <>
struct FieldCodec<Vec3> {
    static std::optional<std::string> read(Vec3& v, const Json& j, const FieldContext&) {
        float f[3];
        if (auto e = readFloats(j, f, 3)) return e;
        v = {f[0], f[1], f[2]};
        return std::nullopt;
    }
    static Json write(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }
};
template <>
struct FieldCodec<Vec4> {
    static std::optional<std::string> read(Vec4& v, const Json& j, const FieldContext&) {
        float f[4];
        if (auto e = readFloats(j, f, 4)) return e;
        v = {f[0], f[1], f[2], f[3]};
        return std::nullopt;
    }
    static Json write(const Vec4& v) { return Json::array({v.x, v.y, v.z, v.w}); }
};

std::optional<std::string> readObjectName(const Json& j, const FieldContext& ctx, GameObject*& out);
Json writeObjectId(const GameObject* o);

template <>
struct FieldCodec<ObjectRef> {
    static std::optional<std::string> read(ObjectRef& v, const Json& j, const FieldContext& ctx) {
        GameObject* o = nullptr;
        if (auto e = readObjectName(j, ctx, o)) return e;
        v = ObjectRef(o);
        return std::nullopt;
    }
    static Json write(const ObjectRef& v) { return writeObjectId(v.get()); }
    static void remap(ObjectRef& v, const RemapTable& t) {
        if (GameObject* o = v.get()) v = ObjectRef(t.map(o));
    }
};

template <class T>
struct FieldCodec<Ref<T>> {
    static std::optional<std::string> read(Ref<T>& v, const Json& j, const FieldContext& ctx) {
        GameObject* o = nullptr;
        if (auto e = readObjectName(j, ctx, o)) return e;
        // The component itself is found when the reference is used, so that
        // components later in the file may be named.
        v = Ref<T>(o);
        return std::nullopt;
    }
    static Json write(const Ref<T>& v) { return writeObjectId(v.object().get()); }
    static void remap(Ref<T>& v, const RemapTable& t) {
        if (GameObject* o = v.object().get()) v = Ref<T>(t.map(o));
    }
};

template <>
struct FieldCodec<TemplateRef> {
    static std::optional<std::string> read(TemplateRef& v, const Json& j, const FieldContext& ctx);
    static Json write(const TemplateRef& v);
};
template <>
struct FieldCodec<Material*> {
    static std::optional<std::string> read(Material*& v, const Json& j, const FieldContext& ctx);
    static Json write(Material* const& v);
};
template <>
struct FieldCodec<const Picture*> {
    static std::optional<std::string> read(const Picture*& v, const Json& j, const FieldContext& ctx);
    static Json write(const Picture* const& v);
};
template <>
struct FieldCodec<const AudioClip*> {
    static std::optional<std::string> read(const AudioClip*& v, const Json& j, const FieldContext& ctx);
    static Json write(const AudioClip* const& v);
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static std::optional<std::string> read(std::vector<T>& v, const Json& j, const FieldContext& ctx) {
        if (!j.is_array()) return "expected a list";
        std::vector<T> out(j.size());
        for (std::size_t i = 0; i < j.size(); ++i)
            if (auto e = FieldCodec<T>::read(out[i], j[i], ctx)) return "item " + std::to_string(i) + ": " + *e;
        v = std::move(out);
        return std::nullopt;
    }
    static Json write(const std::vector<T>& v) {
        Json a = Json::array();
        for (const auto& x : v) a.push_back(FieldCodec<T>::write(x));
        return a;
    }
    static void remap(std::vector<T>& v, const RemapTable& t) {
        if constexpr (requires(T& x) { FieldCodec<T>::remap(x, t); })
            for (auto& x : v) FieldCodec<T>::remap(x, t);
    }
};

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
    std::function<std::optional<std::string>(Component&, const Json&, const FieldContext&)> read;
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
        if constexpr (requires(T& x, const RemapTable& t) { FieldCodec<T>::remap(x, t); })
            f.remap = [member](Component& c, const RemapTable& t) { FieldCodec<T>::remap(static_cast<C&>(c).*member, t); };
        info_.fields.push_back(std::move(f));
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
