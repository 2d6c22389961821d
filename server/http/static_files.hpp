#pragma once
// Serves the files of one folder (the browser build) for GET requests.
// Paths with "..", "." or empty segments, backslashes or NUL are refused, and
// a file whose real path (after symlinks) leaves the folder is not served.
// Text types (html, js, css, json, svg) are compressed by the library, with
// gzip or brotli, when the client accepts it; the binary ones it leaves alone
// (wasm, data packages) are gzipped here, once per file version.

#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace server {

// The security headers of every answer (the API's policy allows nothing to
// load; the page's own, from StaticFiles, replaces it).
std::vector<std::pair<std::string, std::string>> securityHeaders();

class StaticFiles {
public:
    // `root` must be an existing folder.
    explicit StaticFiles(const std::filesystem::path& root);

    void serve(const httplib::Request& req, httplib::Response& res) const;

    static const char* contentType(const std::filesystem::path& file);

    // The Content-Security-Policy of the folder's files: same-origin loads
    // only, WebAssembly compiled, never framed. A page's inline scripts and
    // styles are allowed by their hashes, and so is each script file beside
    // it (the page runs the game's script inline from its downloaded bytes).
    std::string policyFor(const std::filesystem::path& file, const std::string& bytes) const;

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
