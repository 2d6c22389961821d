/*
 * Passes each file operation on to the POSIX storage it holds and, after a change, calls sync so
 * that the page's store object writes the change back. Reads go straight through, since they leave
 * nothing to store.
 */
#include "web_file_storage.h"

#include <emscripten.h>

#include <string>

namespace engine {

FileStorage::Status WebFileStorage::read(const std::filesystem::path& file, const FileKind& kind, std::string& text) {
    return files_.read(file, kind, text);
}

FileStorage::Status WebFileStorage::replace(const std::filesystem::path& file, std::string_view text) {
    Status status = files_.replace(file, text);
    // A failed replace skips the write-back, and the caller gets the status unchanged either way.
    if (status.ok()) sync();
    return status;
}

FileStorage::Status WebFileStorage::renameAside(const std::filesystem::path& from, const std::filesystem::path& to) {
    Status status = files_.renameAside(from, to);
    if (status.ok()) sync();
    return status;
}

void WebFileStorage::removeUnfinished(const std::filesystem::path& file) {
    files_.removeUnfinished(file);
    // The removal reports no status, so the sync runs unconditionally.
    sync();
}

std::filesystem::path WebFileStorage::dataFolder(std::string_view gameName) const {
    // The engine asks once, with its description's game name: the store
    // takes the game's name on the page as well (Module.NAMEStore).
    if (!gameName.empty()) {
        // A string_view need not end in a zero byte, which UTF8ToString relies on, hence the copy.
        const std::string name(gameName);
        EM_ASM({ Module[UTF8ToString($0) + 'Store'] = Module['webStore']; }, name.c_str());
    }
    return std::filesystem::path(kStoreRoot) / gameName;
}

void WebFileStorage::sync() {
    EM_ASM({
        if (Module['webStore']) Module['webStore'].sync();
    });
}

}  // namespace engine
