#pragma once
// Serves the files of one folder (the browser build) for GET requests.
// Paths with "..", "." or empty segments, backslashes or NUL are refused, and
// a file whose real path (after symlinks) leaves the folder is not served.
//
// Every answer carries validators (a strong ETag made from the contents and
// Last-Modified) and "Cache-Control: no-cache": a browser keeps the file and
// asks again with If-None-Match / If-Modified-Since, and an unchanged file
// is answered 304 with no body. Files that compress (text, scripts, wasm,
// data packages) go out brotli when the client accepts it, gzip otherwise;
// both forms are made once per file version and kept while it is unchanged.

#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    // styles are allowed by their hashes; script files come from the folder.
    std::string policyFor(const std::filesystem::path& file, const std::string& bytes) const;

private:
    // What is known of one version of a file (same modification time and size).
    struct Version {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
        std::string tag;           // the contents' digest, the ETag's core
        std::string lastModified;  // HTTP date
        std::string policy;
        bool packable = false;     // a type that compresses
        bool gzipMade = false, brotliMade = false;
        std::string gzipped, brotli;  // empty: the form is no smaller than the file
    };
    std::filesystem::path root_;
    mutable std::mutex mutex_;  // guards versions_
    mutable std::map<std::filesystem::path, Version> versions_;
};

}  // namespace server
