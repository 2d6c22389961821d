/*
 * Picks a data folder from an environment variable, the running binary's place and paths fixed at
 * build time. assetDir gathers these into a rule, and findDataDir returns the first choice that
 * applies. Only the installed folder is tested for existence, so callers can get a path that is
 * not there.
 */
#include "common/install_dirs.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

// True when `path` is `folder` or lies inside it (both made absolute and
// normal, symbolic links left as they are).
bool inside(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) return false;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    const fs::path f = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    // Compares whole path components, so "/a/build2" does not count as inside "/a/build".
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

}  // namespace

fs::path executablePath() {
#ifdef __EMSCRIPTEN__
    return {};
#else
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self;
#endif
}

fs::path findDataDir(const DataDirRule& rule) {
    if (rule.override && !rule.override->empty()) return fs::path(*rule.override);
    // With no known executable, as under Emscripten, there is no binary folder to start from.
    if (rule.executable.empty()) return rule.sourceTree;
    // "/opt/z/bin/game" with "../share/zigzag" gives "/opt/z/share/zigzag", worked out on the text
    // alone.
    const fs::path installed = (rule.executable.parent_path() / rule.fromBinary).lexically_normal();
    std::error_code ec;
    if (fs::is_directory(installed, ec)) return installed;
    if (inside(rule.executable, rule.buildTree)) return rule.sourceTree;
    return installed;
}

fs::path assetDir() {
    const char* variable = std::getenv("ZIGZAG_ASSET_DIR");
    std::optional<std::string_view> override;
    if (variable != nullptr && *variable != '\0') override = variable;
    return findDataDir({.override = override,
                        .executable = executablePath(),
                        .fromBinary = ZIGZAG_DATA_FROM_BIN,
                        .buildTree = ZIGZAG_BUILD_TREE,
                        .sourceTree = ZIGZAG_SOURCE_ASSETS});
}

}  // namespace install
