#pragma once
// Serves the files of one folder (the browser build) for GET requests.
// Paths with "..", "." or empty segments, backslashes or NUL are refused, and
// a file whose real path (after symlinks) leaves the folder is not served.
// Text types (html, js, css, json, svg) are compressed by the library, with
// gzip or brotli, when the client accepts it; the binary ones it leaves alone
// (wasm, data packages) are gzipped here, once per file version.

#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace server {

class StaticFiles {
public:
    // `root` must be an existing folder.
    explicit StaticFiles(const std::filesystem::path& root);

    void serve(const httplib::Request& req, httplib::Response& res) const;

    static const char* contentType(const std::filesystem::path& file);

private:
    struct Packed {
        std::filesystem::file_time_type modified;
        std::string gzipped;
    };
    // The gzip form of a file, made on first use and kept while the file is unchanged.
    std::string gzipped(const std::filesystem::path& file, const std::string& bytes) const;

    std::filesystem::path root_;
    mutable std::mutex mutex_;  // guards packed_
    mutable std::map<std::filesystem::path, Packed> packed_;
};

}  // namespace server
