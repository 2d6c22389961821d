/*
 * Converts between JSON or text and the values that fields and operations take. The number readers
 * check type, count and range, the asset codecs load by name through the Assets in the context and
 * write the name back, and the argument parsers turn script text or a message's float into an
 * OpArg. Bad input comes back as an error Status or an empty optional.
 */
#include "engine/core/registry.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/core/field_codec.h"
#include "engine/core/number_text.h"

namespace engine {

Status readNumber(const Json& j, double& out) {
    if (!j.is_number()) return Error{"expected a number"};
    // Written before the finite check, so out may have changed even when an error is returned.
    out = j.get<double>();
    if (!std::isfinite(out)) return Error{"expected a finite number"};
    return {};
}

Status readFloats(const Json& j, float* out, int count) {
    const std::string want = "expected a list of " + std::to_string(count) + " numbers";
    if (j.is_string() && count == 2) {
        // A pair may also be written "X,Y", as the script's `call` does.
        const std::string s = j.get<std::string>();
        const auto comma = s.find(',');
        // "1,2" is split into "1" and "2". A second comma stays in the latter half, where the
        // float parser rejects it, so "1,2,3" fails.
        if (comma == std::string::npos) return Error{want};
        auto a = parseOpArg(ParamKind::Float, std::string_view(s).substr(0, comma));
        auto b = parseOpArg(ParamKind::Float, std::string_view(s).substr(comma + 1));
        if (!a || !b) return Error{want};
        out[0] = std::get<float>(*a);
        out[1] = std::get<float>(*b);
        return {};
    }
    if (!j.is_array() || j.size() != static_cast<std::size_t>(count)) return Error{want};
    // Items are stored as they pass, so when a later one fails the earlier ones are already in
    // out.
    for (int i = 0; i < count; ++i) {
        double d = 0;
        if (!readNumber(j[static_cast<std::size_t>(i)], d)) return Error{want};
        // Beyond the float range the value would silently become infinity.
        if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
            return Error{"item " + std::to_string(i) + ": number out of range"};
        out[i] = static_cast<float>(d);
    }
    return {};
}

// Null is a valid value meaning no object, while a name that finds nothing is an error. Names are
// resolved only through the context's findObject, so without one each name fails.
Status readObjectName(const Json& j, const FieldContext& ctx, GameObject*& out) {
    if (j.is_null()) {
        out = nullptr;
        return {};
    }
    if (!j.is_string()) return Error{"expected the name of an object"};
    const std::string name = j.get<std::string>();
    out = ctx.findObject ? ctx.findObject(name) : nullptr;
    if (!out) return Error{"no object named '" + name + "' in this file"};
    return {};
}

// Writes the numeric id, whereas readObjectName expects a name, so the two do not form a round
// trip.
Json writeObjectId(const GameObject* o) { return o ? Json(o->id()) : Json(nullptr); }

namespace {

// An asset field holds null or the name of an asset that `find` loads; the
// error names `kind` ("template", "material", ...).
template <class T, class Find>
Status readAssetName(T& v, const Json& j, const FieldContext& ctx, const char* kind, Find find) {
    // Null needs no assets, so it is accepted before the context is looked at.
    if (j.is_null()) {
        v = nullptr;
        return {};
    }
    if (!j.is_string()) return Error{std::string("expected a ") + kind + " name"};
    if (!ctx.assets) return Error{std::string("unknown ") + kind + " '" + j.get<std::string>() + "'"};
    // find is a pointer to one of the Assets lookups, which may load files. For a template this is
    // how nesting re-enters findTemplate.
    auto found = (ctx.assets->*find)(j.get<std::string>());
    if (!found) return Error{found.error()};
    // The field receives a pointer to the entry that Assets owns, so it must not outlive those
    // assets. On an error the field keeps its earlier value.
    v = *found;
    return {};
}

}  // namespace

Status FieldCodec<TemplateRef>::read(TemplateRef& v, const Json& j, const FieldContext& ctx) {
    return readAssetName(v.value, j, ctx, "template", &Assets::findTemplate);
}
Json FieldCodec<TemplateRef>::write(const TemplateRef& v) { return v.value ? Json(v.value->name) : Json(nullptr); }

Status FieldCodec<Material*>::read(Material*& v, const Json& j, const FieldContext& ctx) {
    return readAssetName(v, j, ctx, "material", &Assets::findMaterial);
}
Json FieldCodec<Material*>::write(Material* const& v) { return v ? Json(v->name) : Json(nullptr); }

Status FieldCodec<const Picture*>::read(const Picture*& v, const Json& j, const FieldContext& ctx) {
    return readAssetName(v, j, ctx, "picture", &Assets::findPicture);
}
Json FieldCodec<const Picture*>::write(const Picture* const& v) { return v ? Json(v->name) : Json(nullptr); }


namespace {
bool parseFloat(std::string_view t, float& out) {
    if (t.empty()) return false;
    // One leading plus is stripped here because from_chars style parsing does not accept it.
    if (t.front() == '+') t.remove_prefix(1);
    auto [p, ec] = fromChars(t.data(), t.data() + t.size(), out);
    // The whole text must be consumed, so "1.5x" fails, and so do infinity and NaN even where they
    // parse.
    return ec == std::errc() && p == t.data() + t.size() && std::isfinite(out);
}
}  // namespace

// Strict parsing for text from scripts and files: nothing is trimmed, and leftover characters make
// the result empty.
std::optional<OpArg> parseOpArg(ParamKind kind, std::string_view text) {
    switch (kind) {
        case ParamKind::None:
            if (text.empty()) return OpArg{};
            return std::nullopt;
        case ParamKind::Int: {
            std::int32_t v = 0;
            auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            // Values outside 32 bits set ec, and "12a" stops before the end, so both are refused.
            // A leading plus is refused as well, unlike for floats.
            if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
            return OpArg{v};
        }
        case ParamKind::Float: {
            float v = 0;
            if (!parseFloat(text, v)) return std::nullopt;
            return OpArg{v};
        }
        case ParamKind::Pair: {
            const auto comma = text.find(',');
            if (comma == std::string_view::npos) return std::nullopt;
            float x = 0, y = 0;
            // "3,-4" gives x = 3 and y = -4. Spaces around the comma are not skipped, and an empty
            // half fails.
            if (!parseFloat(text.substr(0, comma), x) || !parseFloat(text.substr(comma + 1), y)) return std::nullopt;
            return OpArg{Vec2{x, y}};
        }
        case ParamKind::String:
            return OpArg{std::string(text)};
    }
    return std::nullopt;
}

// Adapts the optional float of a message to what the receiver takes; an empty result tells
// sendMessageImpl to skip that receiver.
std::optional<OpArg> messageArg(ParamKind kind, std::optional<float> argument) {
    switch (kind) {
        case ParamKind::None:
            // An argument sent to an operation without a parameter is dropped, where
            // resolveOperation would report an error.
            return OpArg{};
        case ParamKind::Float:
            if (argument) return OpArg{*argument};
            return std::nullopt;
        // The fraction is cut off toward zero, so 2.9 becomes 2. NaN fails both comparisons and
        // gives no value.
        case ParamKind::Int:
            // Converting a float beyond the integer's range is undefined.
            if (argument && *argument > -2147483648.0f && *argument < 2147483648.0f)
                return OpArg{static_cast<std::int32_t>(*argument)};
            return std::nullopt;
        // Pairs and strings cannot be made from a single float.
        default:
            return std::nullopt;
    }
}

}  // namespace engine
