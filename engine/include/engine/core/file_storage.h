// Files and the data folder as the operating system keeps them: whole-file
// reads, atomic replacement, renaming aside. The platform hands out one
// (PlatformBackend::storage()); FileStorage::system() is the one of this build's
// operating system, for code that runs without a platform (tools, tests).
// Main thread; every call returns at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// A kind of file read from outside the program, and the most bytes it may
// hold: a limit that no real game file comes near, so that a runaway file is
// one clear error instead of an exhausted memory.
struct FileKind {
    const char* name;  // "scene", "script" ...: names the limit in errors
    std::size_t maxBytes;
};

inline constexpr FileKind kSceneFile{"scene", std::size_t{8} << 20};
inline constexpr FileKind kTemplateFile{"template", std::size_t{8} << 20};
inline constexpr FileKind kMaterialsFile{"materials", std::size_t{1} << 20};
inline constexpr FileKind kScriptFile{"script", std::size_t{8} << 20};
inline constexpr FileKind kSettingsFile{"settings", std::size_t{1} << 20};

class FileStorage {
public:
    enum class Code {
        Ok,
        Missing,  // no such file (or a part of its folder path is a plain file)
        Exists,   // the target is already there
        Refused,  // no regular file (a folder, a pipe, a device), or beyond its kind's size
        Failed,   // anything else; see error
    };
    struct Status {
        Code code = Code::Ok;
        std::string error;  // one line, without the file's path prefix
        bool ok() const { return code == Code::Ok; }
    };

    virtual ~FileStorage() = default;

    // The storage of this build's operating system.
    static FileStorage& system();

    // Reads the whole of `file`, a file of `kind`, into `text`. Never blocks
    // on a pipe or a device. Errors: "cannot open: REASON", "cannot read:
    // REASON", and (Refused) "is a folder", "is not a regular file", "is
    // larger than 1048576 bytes, the limit for a settings file".
    virtual Status read(const std::filesystem::path& file, const FileKind& kind, std::string& text) = 0;

    // Replaces `file` with `text` so that a kill at any moment leaves either
    // the old or the new file, never a mix: a temp file beside it, written,
    // synced and renamed over it, then the folder synced. Creates the folder
    // when needed. Errors name the step and the file it failed on, e.g.
    // "cannot write /d/settings.json.tmp-12-0: No space left on device".
    virtual Status replace(const std::filesystem::path& file, std::string_view text) = 0;

    // Renames `from` to `to`, never over an existing `to` (Exists) ; Missing
    // when `from` is gone.
    virtual Status renameAside(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Removes the temp files that replacements of `file` cut short by a kill
    // left behind; while another process is in the middle of a replacement
    // in the same folder nothing is removed (its temp file is no leftover).
    virtual void removeUnfinished(const std::filesystem::path& file) = 0;

    // The folder where the game named `gameName` keeps its data.
    virtual std::filesystem::path dataFolder(std::string_view gameName) const = 0;
};

}  // namespace engine
