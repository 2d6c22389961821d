#include "common/install_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;

class InstallDirs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zigzag-install-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // An installed tree, a build tree and a source tree side by side.
        fs::create_directories(root / "prefix" / "bin");
        fs::create_directories(root / "prefix" / "share" / "zigzag");
        fs::create_directories(root / "bare" / "bin");
        fs::create_directories(root / "build" / "tests");
        fs::create_directories(root / "source" / "assets");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path find(const fs::path& executable, std::optional<std::string_view> override = std::nullopt) const {
        return install::findDataDir({.override = override,
                                     .executable = executable,
                                     .fromBinary = "../share/zigzag",
                                     .buildTree = root / "build",
                                     .sourceTree = root / "source" / "assets"});
    }

    fs::path root;
};

TEST_F(InstallDirs, TheInstalledFolderBesideTheBinaryComesFirst) {
    EXPECT_EQ(find(root / "prefix" / "bin" / "zigzag"), root / "prefix" / "share" / "zigzag");
}

TEST_F(InstallDirs, TheVariableOverridesEveryOtherPlace) {
    EXPECT_EQ(find(root / "prefix" / "bin" / "zigzag", "/elsewhere"), fs::path("/elsewhere"));
    EXPECT_EQ(find(root / "build" / "zigzag", "/elsewhere"), fs::path("/elsewhere"));
    // An empty variable counts as unset.
    EXPECT_EQ(find(root / "prefix" / "bin" / "zigzag", ""), root / "prefix" / "share" / "zigzag");
}

TEST_F(InstallDirs, AProgramOfTheBuildTreeUsesTheSourceTree) {
    EXPECT_EQ(find(root / "build" / "zigzag"), root / "source" / "assets");
    EXPECT_EQ(find(root / "build" / "tests" / "runner_test"), root / "source" / "assets");
    // A folder that only starts like the build folder is not inside it.
    fs::create_directories(root / "build-other");
    EXPECT_EQ(find(root / "build-other" / "zigzag"), root / "share" / "zigzag");
}

// An installed program whose files are gone never falls back on the source
// tree: it names the folder it expected, and the error that follows says so.
TEST_F(InstallDirs, AnInstalledProgramWithoutItsFilesNamesWhereTheyBelong) {
    EXPECT_EQ(find(root / "bare" / "bin" / "zigzag"), root / "bare" / "share" / "zigzag");
}

TEST_F(InstallDirs, TheRunningProgramIsKnown) {
    const fs::path self = install::executablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.filename(), "install_dirs_test");
    EXPECT_TRUE(fs::is_regular_file(self));
}

}  // namespace
