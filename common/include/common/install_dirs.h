// Where an installed program finds its files: beside its own binary, so that
// an installed tree can be moved anywhere, with an environment variable to
// point elsewhere and the source tree for a program run from the build tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace install {

// The running program's own file (from /proc/self/exe), or empty when the
// system does not say.
std::filesystem::path executablePath();

struct DataDirRule {
    std::optional<std::string_view> override;  // the variable's value, when set and not empty
    std::filesystem::path executable;          // the running program
    std::filesystem::path fromBinary;          // the installed folder relative to the binary's, "../share/zigzag"
    std::filesystem::path buildTree;           // the build folder
    std::filesystem::path sourceTree;          // the folder the build tree uses
};

// The override when there is one; else the installed folder beside the
// binary when it exists; else the source tree's folder when the program lies
// inside the build tree; else the installed folder (which is missing, so the
// error that follows names where the files were looked for).
std::filesystem::path findDataDir(const DataDirRule& rule);

// The game's assets (scenes, pictures, clips, house ads ...):
// $ZIGZAG_ASSET_DIR, else share/zigzag beside the binary's bin/, else the
// source tree's assets/ for a program of the build tree.
std::filesystem::path assetDir();

}  // namespace install
