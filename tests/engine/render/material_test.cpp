// A material's picture in materials.json: found under pictures/, or one error
// line naming the file, the material and what is wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/assets.h"
#include "engine/core/registry.h"
#include "engine/core/file_storage.h"

namespace {

namespace fs = std::filesystem;

TEST(MaterialPicture, IsFoundByNameOrReportedWithTheMaterialsFile) {
    // The process id in the folder's name keeps test runs going on at the same time from
    // overwriting each other's files.
    const fs::path dir = fs::temp_directory_path() / ("zigzag_material_" + std::to_string(::getpid()));
    fs::create_directories(dir / "pictures");
    std::ofstream(dir / "pictures" / "spark.png") << "not read until drawn";
    struct Case {
        const char* json;
        const char* error;  // nullptr: the material loads with its picture
    };
    // The last three differ in where they stop: a well-formed name with no file, a name refused
    // for its form ('../spark' would climb out of pictures/), and a value that is no string.
    const Case cases[] = {
        {R"({ "M": { "texture": "spark" } })", nullptr},
        {R"({ "M": { "texture": "smoke" } })", "material 'M': texture: unknown picture 'smoke'"},
        {R"({ "M": { "texture": "../spark" } })", "material 'M': texture: bad picture name '../spark'"},
        {R"({ "M": { "texture": 3 } })", "material 'M': texture: expected a picture name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the assets below look for it.
        std::ofstream(dir / "materials.json", std::ios::trunc) << c.json;
        engine::Registry registry;
        engine::Assets assets(dir, registry, engine::FileStorage::system());
        const auto found = assets.findMaterial("M");
        if (!c.error) {
            ASSERT_TRUE(found.ok()) << found.error();
            const engine::Material* m = *found;
            // ASSERT, not EXPECT: a null texture must end the test before the next lines
            // dereference it.
            ASSERT_NE(m->texture, nullptr);
            EXPECT_EQ(m->texture->name, "spark");
            EXPECT_EQ(m->texture->file, dir / "pictures" / "spark.png");
        } else {
            ASSERT_FALSE(found.ok());
            const std::string& error = found.error();
            // rfind from position 0 can match only at the start, so this checks a prefix.
            EXPECT_EQ(error.rfind("materials: " + (dir / "materials.json").string() + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
