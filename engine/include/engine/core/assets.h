// Named assets: object templates, materials and pictures, and the kinds that
// other modules add (sound clips: audio/clip_assets.h). Everything is found by
// its exact name; files live under the asset folder (templates/NAME.json,
// materials.json, pictures/NAME.png).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/result.h"
#include "engine/core/type_key.h"

namespace engine {

class FileStorage;
class GameObject;
class Registry;
struct Picture;

// An object tree kept outside any scene, copied by Engine::instantiate.
struct Template {
    std::string name;
    std::unique_ptr<GameObject> root;
    ~Template();
};

// A material: a main colour, an optional picture and named four-float vector
// properties that shaders read ("_QOffset": the curved world's bend, x and y;
// "_Glow": x from 0 to 1, shining unshaded). In materials.json:
//   "FX": { "color": [1, 1, 1, 0.8], "texture": "spark", "vectors": { "_Glow": [1, 0, 0, 0] } }
class Material {
public:
    std::string name;
    Color color{1, 1, 1, 1};
    const Picture* texture = nullptr;  // optional; multiplied with the colour
    void setVector(std::string_view property, Vec4 value);
    std::optional<Vec4> vector(std::string_view property) const;
    const std::vector<std::pair<std::string, Vec4>>& vectors() const { return vectors_; }
    // Takes the look of `other` (colour, texture, vector properties) and keeps
    // its own name; the storage it has is reused.
    void copyLookFrom(const Material& other) {
        color = other.color;
        texture = other.texture;
        vectors_ = other.vectors_;
    }

private:
    std::vector<std::pair<std::string, Vec4>> vectors_;
};

// Decoded pixels: RGBA8, rows from the top.
struct PixelImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// A picture is a file of the asset folder, or pixels made at run time
// (`pixels` set, `file` empty).
struct Picture {
    std::string name;
    std::filesystem::path file;
    std::shared_ptr<const PixelImage> pixels{};
};

class Assets {
public:
    // Files are read through `storage` (the platform's).
    Assets(std::filesystem::path root, Registry& registry, FileStorage& storage);
    ~Assets();

    const std::filesystem::path& root() const { return root_; }
    FileStorage& storage() const { return storage_; }

    // Each lookup loads the asset on first use; a found asset is never null.
    // A failure is one line naming the file and what is wrong.
    Result<const Template*> findTemplate(std::string_view name);
    Result<Material*> findMaterial(std::string_view name);
    Result<const Picture*> findPicture(std::string_view name);
    // A run-time picture under `name`, kept until the process ends; a name
    // already taken keeps its first picture. Main thread.
    const Picture* addPicture(std::string name, std::shared_ptr<const PixelImage> pixels);

    // A kind of asset that a module above this one adds (sound clips), one per
    // type: made from these assets on first use and kept with them. T derives
    // from AssetKind and is constructible from Assets&.
    struct AssetKind {
        virtual ~AssetKind() = default;
    };
    template <class T>
    T& kind() {
        const TypeKey key = typeKey<T>();
        for (const auto& [k, p] : kinds_)
            if (k == key) return static_cast<T&>(*p);
        kinds_.emplace_back(key, std::make_unique<T>(*this));
        return static_cast<T&>(*kinds_.back().second);
    }

    // Materials are shared assets; this puts every one back as its file says
    // (a process keeps them across scene reloads, as a real device would).
    const std::map<std::string, std::unique_ptr<Material>, std::less<>>& materials() const { return materials_; }
    // Every picture loaded so far (the scene's and its templates' once they are read).
    const std::map<std::string, std::unique_ptr<Picture>, std::less<>>& pictures() const { return pictures_; }

private:
    std::filesystem::path root_;
    Registry& registry_;
    FileStorage& storage_;
    std::map<std::string, std::unique_ptr<Template>, std::less<>> templates_;
    std::vector<std::string> loadingTemplates_;  // cycle guard
    std::map<std::string, std::unique_ptr<Material>, std::less<>> materials_;
    bool materialsLoaded_ = false;
    std::string materialsError_;
    std::map<std::string, std::unique_ptr<Picture>, std::less<>> pictures_;
    std::vector<std::pair<TypeKey, std::unique_ptr<AssetKind>>> kinds_;
    void loadMaterials();
};

// True for a name that may name an asset file: not empty, no path parts.
bool validAssetName(std::string_view name);

// Field values that name assets.
struct TemplateRef {
    const Template* value = nullptr;
    explicit operator bool() const { return value != nullptr; }
};

}  // namespace engine
