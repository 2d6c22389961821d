#pragma once
// Serves the files of one folder (the browser build) for GET requests.
// Paths with "..", "." or empty segments, backslashes or NUL are refused, and
// a file whose real path (after symlinks) leaves the folder is not served.
// The library compresses text types (html, js, css, json, svg) with gzip or
// brotli when the client accepts it.

#include <httplib.h>

#include <filesystem>
#include <string>

namespace server {

class StaticFiles {
public:
    // `root` must be an existing folder.
    explicit StaticFiles(const std::filesystem::path& root);

    void serve(const httplib::Request& req, httplib::Response& res) const;

    static const char* contentType(const std::filesystem::path& file);

private:
    std::filesystem::path root_;
};

}  // namespace server
