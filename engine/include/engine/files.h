// Whole files read from outside the program (scenes, templates, materials,
// scripts, stored settings): only regular files, each kind with a size limit
// that no real game file comes near, so that a link to a device, a named pipe
// or a runaway file is one clear error instead of a hang or an exhausted memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// A kind of file and the most bytes it may hold.
struct FileKind {
    const char* name;  // "scene", "script" ...: names the limit in errors
    std::size_t maxBytes;
};

inline constexpr FileKind kSceneFile{"scene", std::size_t{8} << 20};
inline constexpr FileKind kTemplateFile{"template", std::size_t{8} << 20};
inline constexpr FileKind kMaterialsFile{"materials", std::size_t{1} << 20};
inline constexpr FileKind kScriptFile{"script", std::size_t{8} << 20};
inline constexpr FileKind kSettingsFile{"settings", std::size_t{1} << 20};

// Why a file was not read.
struct FileProblem {
    // The system's error number when opening or reading failed (ENOENT ...);
    // 0 when the file was refused for what it is.
    int errorNumber = 0;
    // "No such file or directory", "is a folder", "is not a regular file",
    // "is larger than 1048576 bytes, the limit for a settings file".
    std::string what;
};

// Reads `file` whole into `text`. Never blocks on a pipe or a device.
std::optional<FileProblem> readWholeFile(const std::filesystem::path& file, const FileKind& kind, std::string& text);

}  // namespace engine
