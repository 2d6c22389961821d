// How each field type the engine knows is read from a scene file, written to
// the state dump and copied (FieldCodec, declared in registry.h). Included by
// the source files that register fields, so that JSON stays out of headers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/registry.h"

namespace engine {

// Status tests true on success, so the `!e` in the codecs below means the read failed and `out` is
// not to be used.
Status readNumber(const Json& j, double& out);

// bool counts as arithmetic in C++, so it is kept out here and goes to its own codec, which takes
// true and false but not 0 or 1.
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    // For a 32-bit int, 3000000000 fails the range test, 2.5 passes it and fails the whole-number
    // test, and 3.0 is stored as 3. For an unsigned type the lower bound is 0, so -1 is out of
    // range.
    static Status read(T& v, const Json& j, const FieldContext&) {
        double d = 0;
        if (Status e = readNumber(j, d); !e) return e;
        if constexpr (std::is_integral_v<T>) {
            // Range first: converting a value beyond the integer's range is undefined.
            if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
                d > static_cast<double>(std::numeric_limits<T>::max()))
                return Error{"number out of range"};
            if (d != std::trunc(d)) return Error{"expected a whole number"};
        } else if (std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) {
            // Beyond the float range the value would silently become infinity.
            return Error{"number out of range"};
        }
        // Reached only after the checks, so a failed read leaves `v` as it was. For an integer the
        // cast is exact; a float may lose digits, as 0.1 does.
        v = static_cast<T>(d);
        return {};
    }
    static Json write(const T& v) { return v; }
};

template <>
struct FieldCodec<bool> {
    static Status read(bool& v, const Json& j, const FieldContext&) {
        if (!j.is_boolean()) return Error{"expected true or false"};
        v = j.get<bool>();
        return {};
    }
    static Json write(const bool& v) { return v; }
};

template <>
struct FieldCodec<std::string> {
    static Status read(std::string& v, const Json& j, const FieldContext&) {
        if (!j.is_string()) return Error{"expected a string"};
        v = j.get<std::string>();
        return {};
    }
    static Json write(const std::string& v) { return v; }
};

// Callers pass uninitialised arrays of exactly `count` floats and use them only on success, so
// success must mean that all of them were set.
Status readFloats(const Json& j, float* out, int count);

template <>
struct FieldCodec<Vec2> {
    // Reads into a local array first, so a list that fails halfway does not leave `v` half
    // changed.
    static Status read(Vec2& v, const Json& j, const FieldContext&) {
        float f[2];
        if (Status e = readFloats(j, f, 2); !e) return e;
        v = {f[0], f[1]};
        return {};
    }
    static Json write(const Vec2& v) { return Json::array({v.x, v.y}); }
};
template <>
struct FieldCodec<Vec3> {
    static Status read(Vec3& v, const Json& j, const FieldContext&) {
        float f[3];
        if (Status e = readFloats(j, f, 3); !e) return e;
        v = {f[0], f[1], f[2]};
        return {};
    }
    static Json write(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }
};
template <>
struct FieldCodec<Vec4> {
    static Status read(Vec4& v, const Json& j, const FieldContext&) {
        float f[4];
        if (Status e = readFloats(j, f, 4); !e) return e;
        v = {f[0], f[1], f[2], f[3]};
        return {};
    }
    static Json write(const Vec4& v) { return Json::array({v.x, v.y, v.z, v.w}); }
};

Status readObjectName(const Json& j, const FieldContext& ctx, GameObject*& out);
// Has to accept null: the codecs pass what the reference's get() returns, which is null for an
// empty reference.
Json writeObjectId(const GameObject* o);

template <>
struct FieldCodec<ObjectRef> {
    static Status read(ObjectRef& v, const Json& j, const FieldContext& ctx) {
        GameObject* o = nullptr;
        if (Status e = readObjectName(j, ctx, o); !e) return e;
        v = ObjectRef(o);
        return {};
    }
    static Json write(const ObjectRef& v) { return writeObjectId(v.get()); }
    // Points the reference at the object that the table gives for its present one. An empty
    // reference is skipped, so the table is never asked about null.
    static void remap(ObjectRef& v, const RemapTable& t) {
        if (GameObject* o = v.get()) v = ObjectRef(t.map(o));
    }
};

template <class T>
struct FieldCodec<Ref<T>> {
    static Status read(Ref<T>& v, const Json& j, const FieldContext& ctx) {
        GameObject* o = nullptr;
        if (Status e = readObjectName(j, ctx, o); !e) return e;
        // The component itself is found when the reference is used, so that
        // components later in the file may be named.
        v = Ref<T>(o);
        return {};
    }
    // Writes the object and not the component, so references of different component types to one
    // object are written alike.
    static Json write(const Ref<T>& v) { return writeObjectId(v.object().get()); }
    static void remap(Ref<T>& v, const RemapTable& t) {
        if (GameObject* o = v.object().get()) v = Ref<T>(t.map(o));
    }
};

// This codec and the two after it have no remap: they point to shared assets, not to objects of a
// tree, so a copied field keeps the same asset.
template <>
struct FieldCodec<TemplateRef> {
    static Status read(TemplateRef& v, const Json& j, const FieldContext& ctx);
    static Json write(const TemplateRef& v);
};
template <>
struct FieldCodec<Material*> {
    static Status read(Material*& v, const Json& j, const FieldContext& ctx);
    static Json write(Material* const& v);
};
template <>
struct FieldCodec<const Picture*> {
    static Status read(const Picture*& v, const Json& j, const FieldContext& ctx);
    static Json write(const Picture* const& v);
};

template <class T>
struct FieldCodec<std::vector<T>> {
    // Builds the list aside and moves it in only when every item was read; an empty list is valid
    // and clears `v`. Errors nest: for a list of integer lists, [[1], [2.5]] gives "item 1: item
    // 0: expected a whole number".
    static Status read(std::vector<T>& v, const Json& j, const FieldContext& ctx) {
        if (!j.is_array()) return Error{"expected a list"};
        std::vector<T> out(j.size());
        for (std::size_t i = 0; i < j.size(); ++i)
            if (Status e = FieldCodec<T>::read(out[i], j[i], ctx); !e)
                return Error{"item " + std::to_string(i) + ": " + e.error()};
        v = std::move(out);
        return {};
    }
    static Json write(const std::vector<T>& v) {
        Json a = Json::array();
        for (const auto& x : v) a.push_back(FieldCodec<T>::write(x));
        return a;
    }
    static void remap(std::vector<T>& v, const RemapTable& t) {
        // Only codecs that have a remap are called, so a list of numbers compiles to nothing here.
        // A list of lists does recurse, since this codec has one itself.
        if constexpr (requires(T & x) { FieldCodec<T>::remap(x, t); })
            for (auto& x : v) FieldCodec<T>::remap(x, t);
    }
};

}  // namespace engine
