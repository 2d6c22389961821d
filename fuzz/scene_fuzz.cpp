// Feeds arbitrary bytes to the scene reader, with the engine's classes and a
// small asset folder of templates. Beyond not crashing, a result must keep the
// reader's promises: an error is one non-empty line that names the file, and
// a scene that reads has a name, named objects, and copies like its prototype.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/scene_file.h"
#include "engine/core/file_storage.h"
#include "engine/ui/widgets.h"
#include "engine/runtime/engine_components.h"

namespace {

const std::string kLabel = "scene: fuzz.json";

struct Reader {
    engine::Registry registry;
    std::unique_ptr<engine::Assets> assets;
    Reader() {
        engine::registerEngineComponents(registry);
        const auto dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "data" / "assets";
        assets = std::make_unique<engine::Assets>(dir, registry, engine::FileStorage::system());
    }
};

Reader& reader() {
    static Reader r;
    return r;
}

void check(bool condition) {
    if (!condition) std::abort();
}

std::size_t countObjects(const engine::GameObject& o) {
    std::size_t n = 1;
    for (const auto& c : o.children()) {
        check(c->parent() == &o);
        check(!c->name().empty());
        n += countObjects(*c);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Reader& r = reader();
    auto result = engine::parseSceneText(text, kLabel, r.registry, *r.assets);

    if (!result) {
        const std::string& error = result.error();
        check(error.size() > kLabel.size() + 2);
        check(error.starts_with(kLabel + ": "));
        return 0;
    }

    const auto& scene = **result;
    check(!scene.name.empty());
    std::size_t objects = 0;
    for (const auto& root : scene.roots) {
        check(root && !root->name().empty() && root->parent() == nullptr);
        objects += countObjects(*root);
    }
    engine::RemapTable table;
    const auto copies = engine::cloneTrees(scene.roots, table);
    check(copies.size() == scene.roots.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        check(copies[i]->name() == scene.roots[i]->name());
        check(copies[i]->id() != scene.roots[i]->id());
        copied += countObjects(*copies[i]);
    }
    check(copied == objects);
    return 0;
}
