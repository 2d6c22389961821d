// Files and the data folder on POSIX systems (Linux, and the browser's
// emulated file system).
#pragma once

#include "engine/core/file_storage.h"

namespace engine {

class PosixFileStorage final : public FileStorage {
public:
    Status read(const std::filesystem::path& file, const FileKind& kind, std::string& text) override;
    Status replace(const std::filesystem::path& file, std::string_view text) override;
    Status renameAside(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void removeUnfinished(const std::filesystem::path& file) override;
    // $XDG_DATA_HOME/NAME, else $HOME/.local/share/NAME (then the user's home
    // from the password database, then NAME in the working folder). An empty
    // or relative $XDG_DATA_HOME counts as unset.
    std::filesystem::path dataFolder(std::string_view gameName) const override;
};

}  // namespace engine
