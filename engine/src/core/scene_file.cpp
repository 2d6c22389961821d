/*
 * Turns JSON text into trees of game objects, copies such trees, and sets or checks single
 * component fields from text. Text passes a shape check before the JSON library parses it. The
 * parsed tree is then read in two passes: the first builds objects and components and queues the
 * field values, the second reads the queued values once all objects exist. Copying works alike:
 * the whole tree is cloned while a table records which copy stands for which original, then the
 * copied fields are remapped through that table. JSON parse exceptions are turned into Error
 * values.
 */
#include "engine/core/scene_file.h"

#include "engine/core/component.h"
#include "engine/core/field_codec.h"
#include "engine/core/scene.h"
#include "engine/core/file_storage.h"

namespace engine {

namespace {

// A field value waiting for every object of the file (references may point
// forward); the field was found when the component was read.
struct PendingField {
    GameObject* object;
    // Null until the component has been created; read() fills it in right after addComponent().
    Component* component;
    const FieldInfo* field;
    // Name and value point into the parsed JSON, which must stay alive and unchanged until
    // resolveFields() has run.
    const std::string* name;
    const Json* value;
};

// Reads the object trees of one file. The order matters: call read() for each root, add the result
// to roots, then call resolveFields() once. The reader owns none of the objects, so the caller
// keeps the trees alive until the fields are resolved. After an error, drop the reader: pending
// may then point at destroyed objects.
struct TreeReader {
    Registry& registry;
    Assets& assets;
    const std::string& label;
    std::vector<PendingField> pending;
    std::vector<GameObject*> roots;
    RemapTable remap;  // scratch for the copies of templates

    // For messages of the second pass, when each object is attached and path() can name its
    // parents too.
    std::string where(const GameObject& o) const { return label + ": object '" + o.path() + "'"; }

    // Builds one object and, by recursion, its children. Each child gets this object's path as
    // parentPath; a root gets an empty one. Component field values are only queued here. On an
    // error the unfinished object is destroyed with its unique_ptr and the error goes up through
    // the callers.
    Result<std::unique_ptr<GameObject>> read(const Json& j, const std::string& parentPath) {
        if (!j.is_object())
            return Error{label + ": " + (parentPath.empty() ? "" : "under '" + parentPath + "': ") +
                         "an object must be a JSON object"};
        auto nameIt = j.find("name");
        if (nameIt == j.end() || !nameIt->is_string() || nameIt->get_ref<const std::string&>().empty())
            return Error{label + ": " + (parentPath.empty() ? "" : "under '" + parentPath + "': ") +
                         "an object needs a \"name\" string"};
        const std::string& name = nameIt->get_ref<const std::string&>();
        std::unique_ptr<GameObject> o;
        const auto tplIt = j.find("template");
        const bool instance = tplIt != j.end();
        if (instance) {
            // An instance of a template: a copy of its tree, placed and named here.
            if (!tplIt->is_string())
                return Error{label + ": object '" + name + "': field 'template': expected a template name"};
            auto tpl = assets.findTemplate(tplIt->get_ref<const std::string&>());
            if (!tpl) return Error{label + ": object '" + name + "': " + tpl.error()};
            // cloneTree() clears the table first, so one scratch table serves all instances of the
            // file. The copy starts with the name of the template's root, which the next line
            // replaces.
            o = cloneTree(*(*tpl)->root, remap);
            o->setName(name);
        } else {
            o = std::make_unique<GameObject>(name);
        }
        // The path is needed for messages before the object is attached.
        const std::string path = parentPath.empty() ? o->name() : parentPath + "/" + o->name();
        auto at = [&](const std::string& rest) { return Error{label + ": object '" + path + "': " + rest}; };
        // For an instance, the tag, active and transform keys overwrite what was copied; a key
        // that is left out keeps the template's value.
        for (auto& [key, value] : j.items()) {
            if (key == "name" || key == "template") continue;
            if (instance && (key == "components" || key == "children"))
                return at("a template instance takes no '" + key + "' of its own");
            if (key == "tag") {
                if (!value.is_string()) return at("field 'tag': expected a string");
                o->setTag(value.get_ref<const std::string&>());
            } else if (key == "active") {
                if (!value.is_boolean()) return at("field 'active': expected true or false");
                o->setActiveSilently(value.get<bool>());
            } else if (key == "position" || key == "rotation" || key == "scale") {
                Vec3 v;
                FieldContext none;
                if (Status e = FieldCodec<Vec3>::read(v, value, none); !e)
                    return at("field '" + key + "': " + e.error());
                if (key == "position")
                    o->setLocalPosition(v);
                else if (key == "rotation")
                    o->setLocalEuler(v);
                else
                    o->setLocalScale(v);
            } else if (key == "components") {
                if (!value.is_array()) return at("field 'components': expected a list");
                for (const Json& cj : value) {
                    // A component that is not an object gets the end iterator too, so it fails
                    // with the same message as one without a class.
                    const auto classIt = cj.is_object() ? cj.find("class") : cj.end();
                    if (classIt == cj.end() || !classIt->is_string())
                        return at("a component needs a \"class\" string");
                    const std::string& cls = classIt->get_ref<const std::string&>();
                    const ClassInfo* info = registry.find(cls);
                    if (!info) return at("unknown component '" + cls + "'");
                    // Remembers where this component's entries begin. With three values already
                    // pending and two fields here, entries 3 and 4 get the component's address
                    // below. An index is used because push_back may move the vector's storage.
                    const std::size_t first = pending.size();
                    for (auto field = cj.begin(); field != cj.end(); ++field) {
                        if (field == classIt) continue;
                        const FieldInfo* f = info->findField(field.key());
                        if (!f) return at("component '" + cls + "': unknown field '" + field.key() + "'");
                        pending.push_back({o.get(), nullptr, f, &field.key(), &field.value()});
                    }
                    // Created only after all its field names were found, so an unknown field stops
                    // the load before the component exists.
                    Component& c = o->addComponent(info->create());
                    for (std::size_t i = first; i < pending.size(); ++i) pending[i].component = &c;
                }
            } else if (key == "children") {
                if (!value.is_array()) return at("field 'children': expected a list");
                for (const Json& child : value) {
                    auto r = read(child, path);
                    if (!r) return Error{r.error()};
                    o->addChild(std::move(*r));
                }
            } else {
                // A misspelled key ends the load with a message instead of being ignored.
                return at("unknown key '" + key + "'");
            }
        }
        return o;
    }

    GameObject* find(std::string_view path) const { return findByPath(roots, path); }

    // The second pass: reads the queued values into their components and stops at the first
    // failure. The roots must be complete by now, because object references are looked up by path
    // among them.
    Status resolveFields() {
        FieldContext ctx;
        ctx.assets = &assets;
        ctx.findObject = [this](std::string_view n) { return find(n); };
        for (const PendingField& p : pending)
            if (Status e = p.field->read(*p.component, *p.value, ctx); !e)
                return Error{where(*p.object) + ": component '" + p.component->classInfo().name + "': field '" +
                             *p.name + "': " + e.error()};
        return {};
    }
};

// Arrays and objects nested deeper than this are refused before they are
// parsed: every reader of the tree (and the JSON library's own copies) walks
// it recursively. The game's files nest about a dozen levels.
constexpr int kMaxJsonDepth = 100;

// What the JSON library would take but the game must not: nesting beyond the
// limit, and NUL bytes (the library ends its input at the first one, so the
// rest of the file would be dropped without a word).
Status checkJsonShape(std::string_view text) {
    int depth = 0;
    bool inString = false, escaped = false;
    std::size_t line = 1;
    for (const char c : text) {
        if (c == '\n') ++line;
        if (c == '\0') return Error{"line " + std::to_string(line) + ": a NUL byte, which no JSON text holds"};
        if (inString) {
            // The character after a backslash never ends the string: in "a\"[" the bracket is
            // still text and does not count as nesting.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // A hundred open levels pass; the bracket that opens level 101 is refused.
            if (++depth > kMaxJsonDepth)
                return Error{"line " + std::to_string(line) + ": arrays and objects nested deeper than " +
                             std::to_string(kMaxJsonDepth) + " levels"};
        } else if (c == ']' || c == '}') {
            // Bracket kinds are not matched and the depth may drop below zero; malformed text is
            // left for the parser to report.
            --depth;
        }
    }
    return {};
}

std::string parseErrorLine(std::string_view text, const nlohmann::json::parse_error& e) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < text.size() && i + 1 < e.byte; ++i)
        if (text[i] == '\n') ++line;
    std::string what = e.what();
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
    return "line " + std::to_string(line) + ": not valid JSON (" + what + ")";
}

// The scene's machines are moved out of `j` into the scene's extra keys.
Result<std::unique_ptr<SceneFile>> readScene(Json& j, const std::string& fileLabel, Registry& registry,
                                             Assets& assets) {
    if (!j.is_object()) return Error{fileLabel + ": expected a JSON object with \"name\" and \"objects\""};
    auto scene = std::make_unique<SceneFile>();
    scene->extra = Json::object();
    for (auto& [key, value] : j.items()) {
        if (key == "name") {
            if (!value.is_string()) return Error{fileLabel + ": field 'name': expected a string"};
            scene->name = value.get<std::string>();
        } else if (key == "objects") {
            if (!value.is_array()) return Error{fileLabel + ": field 'objects': expected a list"};
        } else if (key == "machines") {
            scene->extra[key] = std::move(value);
        } else {
            return Error{fileLabel + ": unknown key '" + key + "'"};
        }
    }
    // Catches a missing name as well as an empty one, before any object is built.
    if (scene->name.empty()) return Error{fileLabel + ": the scene needs a \"name\""};
    TreeReader reader{registry, assets, fileLabel, {}, {}, {}};
    // A scene without "objects" is accepted and simply has no roots.
    if (const auto objects = j.find("objects"); objects != j.end()) {
        for (const Json& o : *objects) {
            auto r = reader.read(o, "");
            if (!r) return Error{r.error()};
            scene->roots.push_back(std::move(*r));
            // This pointer stays valid while scene->roots grows, since the vector moves the
            // unique_ptrs and not the objects.
            reader.roots.push_back(scene->roots.back().get());
        }
    }
    if (Status resolved = reader.resolveFields(); !resolved) return Error{resolved.error()};
    return scene;
}

}  // namespace

// Reads a single tree outside a scene. Its references can only find objects within that same tree,
// as it is the reader's only root.
Result<std::unique_ptr<GameObject>> parseObjectTree(const Json& object, const std::string& fileLabel,
                                                    Registry& registry, Assets& assets) {
    TreeReader reader{registry, assets, fileLabel, {}, {}, {}};
    auto r = reader.read(object, "");
    if (!r) return r;
    std::unique_ptr<GameObject> root = std::move(*r);
    reader.roots.push_back(root.get());
    if (Status resolved = reader.resolveFields(); !resolved) return Error{resolved.error()};
    return root;
}

Result<Json> parseJsonText(std::string_view text) {
    // Must come before the parse, which would otherwise end quietly at a NUL byte.
    if (Status shape = checkJsonShape(text); !shape) return Error{shape.error()};
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        return Error{parseErrorLine(text, e)};
    } catch (const nlohmann::json::exception& e) {
        // A number too large for a double, for one.
        std::string what = e.what();
        // Drops the library's bracketed exception id and keeps the readable part after it.
        if (auto bracket = what.find("] "); bracket != std::string::npos) what = what.substr(bracket + 2);
        return Error{"not valid JSON (" + what + ")"};
    }
}

Result<Json> readJsonFile(FileStorage& storage, const std::filesystem::path& file, const FileKind& kind) {
    std::string text;
    // Only a refusal passes on the storage's own reason; other failures get the general message.
    if (const FileStorage::Status read = storage.read(file, kind, text); !read.ok())
        return Error{read.code == FileStorage::Code::Refused ? read.error : "cannot be read"};
    return parseJsonText(text);
}

Result<std::unique_ptr<SceneFile>> parseSceneText(std::string_view text, const std::string& fileLabel,
                                                  Registry& registry, Assets& assets) {
    Result<Json> j = parseJsonText(text);
    if (!j) return Error{fileLabel + ": " + j.error()};
    return readScene(*j, fileLabel, registry, assets);
}

Result<std::unique_ptr<SceneFile>> readSceneFile(const std::filesystem::path& file, Registry& registry,
                                                 Assets& assets) {
    const std::string label = "scene: " + file.string();
    Result<Json> j = readJsonFile(assets.storage(), file, kSceneFile);
    if (!j) return Error{label + ": " + j.error()};
    auto r = readScene(*j, label, registry, assets);
    // Set only on success; a scene from parseSceneText() does not get a file path here.
    if (r) (*r)->file = file;
    return r;
}

namespace {
// First half of a clone: copies the object, its components and children, and enters each pair of
// original and copy in the table. References in the copied fields are not adjusted yet.
std::unique_ptr<GameObject> copyTree(const GameObject& from, RemapTable& table) {
    auto o = std::make_unique<GameObject>(from.name());
    o->setTag(from.tag());
    o->setActiveSilently(from.activeSelf());
    o->setLocalPosition(from.localPosition());
    o->setLocalRotation(from.localRotation());
    o->setLocalScale(from.localScale());
    table.add(&from, o.get());
    for (const auto& c : from.components()) o->addComponent(c->classInfo().clone(*c));
    for (const auto& child : from.children()) o->addChild(copyTree(*child, table));
    return o;
}
// Second half of a clone. It may run only when the table is complete, because a field can refer to
// an object that is copied later. Fields without a remap function are left as cloned.
void remapTree(GameObject& o, const RemapTable& table) {
    for (const auto& c : o.components())
        for (const FieldInfo& f : c->classInfo().fields)
            if (f.remap) f.remap(*c, table);
    for (const auto& child : o.children()) remapTree(*child, table);
}
}  // namespace

std::unique_ptr<GameObject> cloneTree(const GameObject& prototype, RemapTable& scratch) {
    scratch.clear();
    auto root = copyTree(prototype, scratch);
    remapTree(*root, scratch);
    return root;
}

// All prototypes share one table and are copied before the first remap, so a reference from one
// tree into another can lead to the matching copy.
std::vector<std::unique_ptr<GameObject>> cloneTrees(const std::vector<std::unique_ptr<GameObject>>& prototypes,
                                                    RemapTable& scratch) {
    scratch.clear();
    std::vector<std::unique_ptr<GameObject>> out;
    out.reserve(prototypes.size());
    for (const auto& p : prototypes) out.push_back(copyTree(*p, scratch));
    for (auto& o : out) remapTree(*o, scratch);
    return out;
}

namespace {

Status readFieldText(Component& component, const FieldInfo& field, std::string_view text, FieldContext ctx) {
    // A value that is no JSON text is a word; one that would nest too deep is refused.
    if (!checkJsonShape(text)) return Error{"arrays nested too deep, or a NUL byte"};
    // Parsed without exceptions, so bad JSON comes back as a discarded value. The text 12 becomes
    // a number, while red is no JSON and becomes the string "red".
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) value = std::string(text);
    return field.read(component, value, ctx);
}

}  // namespace

Status setFieldFromText(Component& component, const FieldInfo& field, std::string_view text, Scene* scene,
                        Assets& assets) {
    FieldContext ctx;
    ctx.assets = &assets;
    // Without a scene each lookup gives null, so no object can be found by name.
    ctx.findObject = [scene](std::string_view n) -> GameObject* { return scene ? scene->findObject(n) : nullptr; };
    return readFieldText(component, field, text, std::move(ctx));
}

// Tries a text by really reading it, through the same path as setFieldFromText(), but into a
// throwaway component. Object names are looked up in the file's own trees, so no running scene is
// needed.
Status checkFieldText(const ClassInfo& info, const FieldInfo& field, std::string_view text, const SceneFile& file,
                      Assets& assets) {
    // A scratch instance takes the value; it belongs to no object and runs no step.
    const std::unique_ptr<Component> scratch = info.create();
    FieldContext ctx;
    ctx.assets = &assets;
    ctx.findObject = [&file](std::string_view n) { return findByPath(file.roots, n); };
    return readFieldText(*scratch, field, text, std::move(ctx));
}

}  // namespace engine
