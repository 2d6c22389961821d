/*
 * Loads templates, materials and pictures by name from an asset folder and hands out raw pointers
 * to entries cached in maps that own them through unique_ptr. A template is parsed on first
 * request, and its parsing is given this Assets so that nested templates come back through
 * findTemplate. Materials come together from one file on the first material lookup, and pictures
 * named there go through findPicture. A failed template or picture is not cached, so the next
 * request tries again, whereas a materials error is kept and answers later material lookups.
 */
#include "engine/core/assets.h"

#include "engine/core/field_codec.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/core/scene_file.h"
#include "engine/core/file_storage.h"

namespace engine {

Template::~Template() = default;

// Replaces the value in place or appends a new pair, so a property occurs at most once in the
// list.
void Material::setVector(std::string_view property, Vec4 value) {
    for (auto& [key, v] : vectors_)
        if (key == property) {
            v = value;
            return;
        }
    vectors_.emplace_back(std::string(property), value);
}

std::optional<Vec4> Material::vector(std::string_view property) const {
    for (const auto& [key, v] : vectors_)
        if (key == property) return v;
    return std::nullopt;
}

Assets::Assets(std::filesystem::path root, Registry& registry, FileStorage& storage)
    : root_(std::move(root)), registry_(registry), storage_(storage) {}
Assets::~Assets() = default;

namespace {
// Templates that instance templates: a chain longer than this is refused, so
// that the object trees stay as shallow as one file allows.
constexpr std::size_t kMaxTemplateNesting = 16;

}  // namespace

bool validAssetName(std::string_view name) {
    // Asset names come from files; keep them from naming paths outside the asset folder.
    if (name.empty() || name == "." || name == "..") return false;
    // Both slash kinds are refused whatever the platform, and so is an embedded NUL, which would
    // end the name early wherever it is passed on as a C string.
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

Result<const Template*> Assets::findTemplate(std::string_view name) {
    if (auto it = templates_.find(name); it != templates_.end()) return it->second.get();
    if (!validAssetName(name)) return Error{"bad template name '" + std::string(name) + "'"};
    // The names on this stack are the loads still in progress around this one. If a contains b and
    // b contains a, the stack is [a, b] when a is asked for again, and the load ends here instead
    // of recursing without end.
    for (const auto& loading : loadingTemplates_)
        if (loading == name) return Error{"template '" + std::string(name) + "' contains itself"};
    // Sixteen loads may be open at once, so a seventeenth level started from within them is
    // refused before its file is read.
    if (loadingTemplates_.size() >= kMaxTemplateNesting)
        return Error{"template '" + std::string(name) + "': templates nested deeper than " +
                     std::to_string(kMaxTemplateNesting) + " levels"};
    const std::filesystem::path file = root_ / "templates" / (std::string(name) + ".json");
    std::string text;
    if (const FileStorage::Status read = storage_.read(file, kTemplateFile, text); !read.ok()) {
        if (read.code == FileStorage::Code::Missing)
            return Error{"unknown template '" + std::string(name) + "' (no file " + file.string() + ")"};
        return Error{"template: " + file.string() + ": " + read.error};
    }
    const std::string label = "template: " + file.string();
    Result<Json> parsedJson = parseJsonText(text);
    if (!parsedJson) return Error{label + ": " + parsedJson.error()};
    Json& j = *parsedJson;
    if (!j.is_object() || !j.contains("object") || !j["object"].is_object())
        return Error{label + ": expected { \"template\": NAME, \"object\": { ... } }"};
    for (auto& [key, value] : j.items())
        if (key != "template" && key != "object") return Error{label + ": unknown key '" + key + "'"};
    // The name goes on the stack before parsing, because parsing may re-enter this method. It
    // comes off before the result is checked, so a failed parse leaves nothing behind that would
    // make the next request look like a cycle.
    loadingTemplates_.emplace_back(name);
    auto parsed = parseObjectTree(j["object"], label, registry_, *this);
    loadingTemplates_.pop_back();
    if (!parsed) return Error{parsed.error()};
    auto t = std::make_unique<Template>();
    // The template is known by the name asked for, which is also the file's stem; the value under
    // "template" in the file is not consulted.
    t->name = std::string(name);
    t->root = std::move(*parsed);
    // Taken before the move below. The object stays at its heap address when the map grows, so the
    // pointer remains good while the entry exists.
    const Template* raw = t.get();
    templates_.emplace(std::string(name), std::move(t));
    return raw;
}

void Assets::loadMaterials() {
    // Set before anything can fail, so the file is tried once and findMaterial does not read it
    // again after an error or when it is missing.
    materialsLoaded_ = true;
    const std::filesystem::path file = root_ / "materials.json";
    const std::string label = "materials: " + file.string();
    std::string text;
    if (const FileStorage::Status read = storage_.read(file, kMaterialsFile, text); !read.ok()) {
        if (read.code == FileStorage::Code::Missing) return;  // no materials in this asset folder
        materialsError_ = label + ": " + read.error;
        return;
    }
    Result<Json> parsed = parseJsonText(text);
    if (!parsed) {
        materialsError_ = label + ": " + parsed.error();
        return;
    }
    const Json& j = *parsed;
    if (!j.is_object()) {
        materialsError_ = label + ": expected a JSON object of materials";
        return;
    }
    FieldContext ctx;
    for (auto& [name, m] : j.items()) {
        auto mat = std::make_unique<Material>();
        mat->name = name;
        if (!m.is_object()) {
            materialsError_ = label + ": material '" + name + "': expected an object";
            return;
        }
        for (auto& [key, value] : m.items()) {
            if (key == "color") {
                if (Status e = FieldCodec<Vec4>::read(mat->color, value, ctx); !e) {
                    materialsError_ = label + ": material '" + name + "': color: " + e.error();
                    return;
                }
            } else if (key == "texture") {
                if (!value.is_string()) {
                    materialsError_ = label + ": material '" + name + "': texture: expected a picture name";
                    return;
                }
                // A texture that cannot be found stops the whole load, so one wrong picture name
                // makes each material lookup fail, not just the one for this material.
                Result<const Picture*> texture = findPicture(value.get<std::string>());
                if (!texture) {
                    materialsError_ = label + ": material '" + name + "': texture: " + texture.error();
                    return;
                }
                mat->texture = *texture;
            } else if (key == "vectors" && value.is_object()) {
                for (auto& [prop, v] : value.items()) {
                    Vec4 vec;
                    if (Status e = FieldCodec<Vec4>::read(vec, v, ctx); !e) {
                        materialsError_ = label + ": material '" + name + "': " + prop + ": " + e.error();
                        return;
                    }
                    mat->setVector(prop, vec);
                }
            } else {
                materialsError_ = label + ": material '" + name + "': unknown key '" + key + "'";
                return;
            }
        }
        // Reached only when each key of the material was read. Materials stored before a later one
        // fails stay in the map, but findMaterial reports the error before it looks there.
        materials_.emplace(name, std::move(mat));
    }
}

Result<Material*> Assets::findMaterial(std::string_view name) {
    if (!materialsLoaded_) loadMaterials();
    if (!materialsError_.empty()) return Error{materialsError_};
    if (auto it = materials_.find(name); it != materials_.end()) return it->second.get();
    return Error{"unknown material '" + std::string(name) + "'"};
}

// The first picture under a name wins: a second call returns the existing entry and drops the
// pixels passed in, which keeps pointers already handed out valid. The name is not checked, as no
// path is built from it.
const Picture* Assets::addPicture(std::string name, std::shared_ptr<const PixelImage> pixels) {
    if (auto it = pictures_.find(name); it != pictures_.end()) return it->second.get();
    auto p = std::make_unique<Picture>(Picture{name, {}, std::move(pixels)});
    const Picture* raw = p.get();
    pictures_.emplace(std::move(name), std::move(p));
    return raw;
}

Result<const Picture*> Assets::findPicture(std::string_view name) {
    // Pictures put in by addPicture are found here, so they need no file on disk.
    if (auto it = pictures_.find(name); it != pictures_.end()) return it->second.get();
    if (!validAssetName(name)) return Error{"bad picture name '" + std::string(name) + "'"};
    const std::filesystem::path file = root_ / "pictures" / (std::string(name) + ".png");
    if (!std::filesystem::is_regular_file(file))
        return Error{"unknown picture '" + std::string(name) + "' (no file " + file.string() + ")"};
    // Only the path is recorded; the file is known to exist but its pixels are not read here.
    auto p = std::make_unique<Picture>(Picture{std::string(name), file});
    const Picture* raw = p.get();
    pictures_.emplace(std::string(name), std::move(p));
    return raw;
}

}  // namespace engine
