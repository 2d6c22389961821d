// Scene and template files: JSON object trees with components and their fields.
//
//   { "name": "game",
//     "objects": [ { "name": "Player", "tag": "Player", "active": true,
//                    "position": [0,0,0], "rotation": [0,0,0], "scale": [1,1,1],
//                    "components": [ { "class": "PlayerController", "speed": 10 } ],
//                    "children": [ ... ] } ] }
//
// A template file holds one tree: { "template": "NAME", "object": { ... } }.
// Object references are names (or paths "A/B") of objects in the same file;
// templates, materials, pictures and clips are named by their asset names.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/core/result.h"

namespace engine {

// A parsed scene, kept as prototypes that each load copies.
struct SceneFile {
    std::string name;
    std::filesystem::path file;
    std::vector<std::unique_ptr<GameObject>> roots;
    Json extra;  // the file's other top-level keys, for scene-level data such as the state machines
};

class FileStorage;
struct FileKind;

// Parses the text of a scene, template or materials file. Refuses NUL bytes and
// arrays and objects nested deeper than 100 levels, before anything recursive
// touches them. Errors start with "line N: " where the line is known.
Result<Json> parseJsonText(std::string_view text);
// The same for a file of `kind`: "cannot be read", "is a folder", "is not a
// regular file", "is larger than N bytes, the limit for a KIND file", or a
// parse error.
Result<Json> readJsonFile(FileStorage& storage, const std::filesystem::path& file, const FileKind& kind);

// Errors are one line: "scene: FILE: object 'PATH': component 'CLASS': field 'F': what".
// The file is read through the assets' file storage.
Result<std::unique_ptr<SceneFile>> readSceneFile(const std::filesystem::path& file, Registry& registry, Assets& assets);
Result<std::unique_ptr<SceneFile>> parseSceneText(std::string_view text, const std::string& fileLabel,
                                                  Registry& registry, Assets& assets);
// Reads one object tree (a template's); same rules as a scene.
Result<std::unique_ptr<GameObject>> parseObjectTree(const Json& object, const std::string& fileLabel,
                                                    Registry& registry, Assets& assets);

// Copies a prototype tree with every component and field value; references
// inside the tree are pointed at the copies. No component steps run.
std::unique_ptr<GameObject> cloneTree(const GameObject& prototype, RemapTable& scratch);
// The same for several roots at once, so references between them are kept.
std::vector<std::unique_ptr<GameObject>> cloneTrees(const std::vector<std::unique_ptr<GameObject>>& prototypes,
                                                    RemapTable& scratch);

// Sets a field from text as a file would ("3", "true", "[1,2]", "1,2", "word").
Status setFieldFromText(Component& component, const FieldInfo& field, std::string_view text, Scene* scene,
                        Assets& assets);
// Checks, before any scene runs, that `text` can be read as a value of `field`
// of the class `info`: object names are looked up in `file` (by path).
Status checkFieldText(const ClassInfo& info, const FieldInfo& field, std::string_view text, const SceneFile& file,
                      Assets& assets);

}  // namespace engine
