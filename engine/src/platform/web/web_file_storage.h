// Files in the browser: emscripten's file system, whose folder /save is the
// page's persistent store (IndexedDB, mounted and read by web_storage.pre.js
// before main runs). Every change is written through to the store at once, so
// that closing the tab loses at most the frame in progress.
#pragma once

#include "engine/core/file_storage.h"
#include "posix_file_storage.h"

namespace engine {

class WebFileStorage final : public FileStorage {
public:
    // The mount point of the persistent store.
    static constexpr const char* kStoreRoot = "/save";

    Status read(const std::filesystem::path& file, const FileKind& kind, std::string& text) override;
    Status replace(const std::filesystem::path& file, std::string_view text) override;
    Status renameAside(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void removeUnfinished(const std::filesystem::path& file) override;
    // /save/NAME; publishes the store on the page as Module.NAMEStore too.
    std::filesystem::path dataFolder(std::string_view gameName) const override;

    // Writes the store back to IndexedDB (one write at a time; a request
    // made meanwhile runs when the current one is over).
    static void sync();

private:
    PosixFileStorage files_;
};

}  // namespace engine
