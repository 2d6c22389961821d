#include "static_files.hpp"

#include <nlohmann/json.hpp>
#include <service/token.hpp>
#include <zlib.h>

#include <fstream>
#include <sstream>

namespace server {
namespace {

void notFound(httplib::Response& res) {
    res.status = 404;
    res.set_content(nlohmann::json{{"error", "no such file"}}.dump(), "application/json");
}

bool safeRelative(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view segment(path.data() + start, end - start);
        if (segment == ".." || segment == "." || (segment.empty() && end != path.size())) return false;
        start = end + 1;
    }
    return true;
}

std::string gzip(const std::string& bytes) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    return done ? out : std::string();
}

bool acceptsGzip(const httplib::Request& req) {
    return req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
}

// The contents of every <tag ...>...</tag> in the page that has no src.
std::vector<std::string> inlineBlocks(const std::string& html, const std::string& tag) {
    std::vector<std::string> blocks;
    const std::string open = "<" + tag, close = "</" + tag + ">";
    for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
        const auto startEnd = html.find('>', at);
        if (startEnd == std::string::npos) break;
        const std::string start = html.substr(at, startEnd - at);
        const auto end = html.find(close, startEnd);
        if (end == std::string::npos) break;
        if (start.find(" src=") == std::string::npos) blocks.push_back(html.substr(startEnd + 1, end - startEnd - 1));
        at = end;
    }
    return blocks;
}

std::string hashes(const std::vector<std::string>& blocks) {
    std::string out;
    for (const auto& b : blocks) out += " 'sha256-" + service::sha256Base64(b) + "'";
    return out;
}

constexpr const char* kFramePolicy = "frame-ancestors 'none'; base-uri 'none'; form-action 'none'; object-src 'none'";

}  // namespace

std::vector<std::pair<std::string, std::string>> securityHeaders() {
    return {{"Content-Security-Policy", std::string("default-src 'none'; ") + kFramePolicy},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"Cross-Origin-Opener-Policy", "same-origin"}};
}

std::string StaticFiles::policyFor(const std::filesystem::path& file, const std::string& bytes) const {
    std::string scripts = " 'self' 'wasm-unsafe-eval'", styles = " 'self'";
    if (file.extension() == ".html") {
        scripts += hashes(inlineBlocks(bytes, "script"));
        styles += hashes(inlineBlocks(bytes, "style"));
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
            if (entry.path().extension() != ".js" || !entry.is_regular_file(ec)) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            scripts += hashes({text.str()});
        }
    }
    return "default-src 'self'; script-src" + scripts + "; style-src" + styles +
           "; img-src 'self' data: blob:; connect-src 'self'; worker-src 'self'; manifest-src 'self'; " + kFramePolicy;
}

std::string StaticFiles::gzipped(const std::filesystem::path& file, const std::string& bytes) const {
    std::error_code ec;
    const auto modified = std::filesystem::last_write_time(file, ec);
    std::lock_guard lock(mutex_);
    auto it = packed_.find(file);
    if (it == packed_.end() || it->second.modified != modified) it = packed_.insert_or_assign(file, Packed{modified, gzip(bytes)}).first;
    return it->second.gzipped;
}

StaticFiles::StaticFiles(const std::filesystem::path& root) : root_(std::filesystem::canonical(root)) {}

const char* StaticFiles::contentType(const std::filesystem::path& file) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "application/javascript"}, {".mjs", "application/javascript"},
        {".wasm", "application/wasm"},          {".css", "text/css"},              {".json", "application/json"},
        {".png", "image/png"},                  {".jpg", "image/jpeg"},            {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},               {".ogg", "audio/ogg"},             {".wav", "audio/wav"},
        {".txt", "text/plain; charset=utf-8"},  {".data", "application/octet-stream"},
        {".webmanifest", "application/manifest+json"}};
    const std::string ext = file.extension().string();
    for (const auto& [suffix, type] : kTypes)
        if (ext == suffix) return type;
    return "application/octet-stream";
}

void StaticFiles::serve(const httplib::Request& req, httplib::Response& res) const {
    std::string path = req.path;
    if (!safeRelative(path)) return notFound(res);
    if (path.back() == '/') path += "index.html";
    std::error_code ec;
    const auto file = std::filesystem::canonical(root_ / path.substr(1), ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) return notFound(res);
    const auto [rootEnd, fileAt] = std::mismatch(root_.begin(), root_.end(), file.begin(), file.end());
    if (rootEnd != root_.end()) return notFound(res);
    std::ifstream in(file, std::ios::binary);
    if (!in) return notFound(res);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("Content-Security-Policy", policyFor(file, bytes.str()));
    const char* type = contentType(file);
    const std::string_view kind(type);
    if ((kind == "application/wasm" || kind == "application/octet-stream") && acceptsGzip(req)) {
        std::string packed = gzipped(file, bytes.str());
        if (!packed.empty()) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(std::move(packed), type);
            return;
        }
    }
    res.set_content(bytes.str(), type);
}

}  // namespace server
