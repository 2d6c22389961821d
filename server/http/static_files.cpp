/*
 * Turns a request path into a file below the root and answers with its contents, plain or
 * compressed, or with a bare 304. The path is checked as text, resolved on disk, then looked up in
 * versions_, whose entry is rebuilt when the modification time or size differs. Validators are
 * compared before the body is needed, so an unchanged file costs no read once its version is
 * known. The mutex guards the map alone: reading, hashing and packing run without it, and the
 * entry is looked up again afterwards.
 */
#include "static_files.hpp"

#include "compression.hpp"

#include <nlohmann/json.hpp>
#include <service/token.hpp>
#include <brotli/encode.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace server {
namespace {

void notFound(httplib::Response& res) {
    res.status = 404;
    res.set_content(nlohmann::json{{"error", "no such file"}}.dump(), "application/json");
}

// Judges the path as text, before the disk is touched. Only the last segment may be empty, so "/"
// and "/a/" pass (serve then adds index.html) while "/a//b" fails.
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

// The types worth compressing: text, scripts, wasm and data packages (not
// pictures or sound, which are compressed already).
bool packable(std::string_view type) {
    return type.rfind("text/", 0) == 0 || type == "application/javascript" || type == "application/json" ||
           type == "application/manifest+json" || type == "image/svg+xml" || type == "application/wasm" ||
           type == "application/octet-stream";
}

std::string httpDate(std::filesystem::file_time_type modified) {
    const auto sys = std::chrono::file_clock::to_sys(modified);
    // An HTTP date holds whole seconds, so the fraction is dropped downwards. gmtime_r fills the
    // caller's tm, where gmtime would share one buffer between threads.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(sys));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since 1970;
// -1 for anything else (the obsolete date forms are not taken).
long long parseHttpDate(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    // Day and month names are read in English whatever the global locale is; timegm below likewise
    // ignores the time zone of the process.
    in.imbue(std::locale::classic());
    in >> std::get_time(&tm, "%a, %d %b %Y %H:%M:%S GMT");
    if (in.fail()) return -1;
    return static_cast<long long>(timegm(&tm));
}

// Whether an If-None-Match value names the file's version: "*", or one of
// the listed tags (weak or strong) carrying its digest in any coding.
bool tagMatches(const std::string& header, const std::string& tag) {
    std::size_t at = 0;
    while (at < header.size()) {
        at = header.find_first_not_of(" \t,", at);
        if (at == std::string::npos) break;
        if (header[at] == '*') return true;
        if (header.compare(at, 2, "W/") == 0) at += 2;
        if (at >= header.size() || header[at] != '"') return false;
        const auto close = header.find('"', at + 1);
        if (close == std::string::npos) return false;
        std::string_view listed(header.data() + at + 1, close - at - 1);
        // What follows the dash names the coding, so W/"abc-br" and "abc" both match the tag abc.
        // The digest is hexadecimal and holds no dash itself.
        if (const auto dash = listed.find('-'); dash != std::string_view::npos) listed = listed.substr(0, dash);
        if (listed == tag) return true;
        at = close + 1;
    }
    return false;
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

// The first three do not fall back on default-src, so even a policy of default-src 'none' has to
// name them.
constexpr const char* kFramePolicy = "frame-ancestors 'none'; base-uri 'none'; form-action 'none'; object-src 'none'";

}  // namespace

std::vector<std::pair<std::string, std::string>> securityHeaders() {
    return {{"Content-Security-Policy", std::string("default-src 'none'; ") + kFramePolicy},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"Cross-Origin-Opener-Policy", "same-origin"}};
}

// The result depends on the page's contents, which is why it is kept per version: an edited inline
// script needs a new hash, or the browser refuses to run it.
std::string StaticFiles::policyFor(const std::filesystem::path& file, const std::string& bytes) const {
    std::string scripts = " 'self' 'wasm-unsafe-eval'", styles = " 'self'";
    if (file.extension() == ".html") {
        scripts += hashes(inlineBlocks(bytes, "script"));
        styles += hashes(inlineBlocks(bytes, "style"));
    }
    return "default-src 'self'; script-src" + scripts + "; style-src" + styles +
           "; img-src 'self' data: blob:; connect-src 'self'; worker-src 'self'; manifest-src 'self'; " + kFramePolicy;
}

// canonical throws when the folder is missing, and gives the link-free form that serve compares
// file paths against.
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
    // Compares whole path components, so with a root of /srv/web the file /srv/web-old/a does not
    // pass, as it would with a string prefix. Links were resolved first, so one that points
    // outside the root fails here.
    const auto [rootEnd, fileAt] = std::mismatch(root_.begin(), root_.end(), file.begin(), file.end());
    if (rootEnd != root_.end()) return notFound(res);
    const auto modified = std::filesystem::last_write_time(file, ec);
    if (ec) return notFound(res);
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return notFound(res);
    const char* type = contentType(file);

    // What is known of this version of the file; a new version is read and digested once.
    std::string bytes;
    bool read = false;
    // Sets the flag along with the bytes: a new version is read for its digest, and the body
    // further down then reuses that read.
    const auto readFile = [&] {
        std::ifstream in(file, std::ios::binary);
        if (!in) return false;
        std::ostringstream text;
        text << in.rdbuf();
        bytes = std::move(text).str();
        return read = true;
    };
    struct {
        std::string tag, lastModified, policy;
        bool packable = false;
    } known;
    {
        std::unique_lock lock(mutex_);
        auto it = versions_.find(file);
        if (it == versions_.end() || it->second.modified != modified || it->second.size != size) {
            // Digesting a large file under the lock would hold up other requests. Two requests may
            // do this at once; the later one replaces the entry.
            lock.unlock();
            if (!readFile()) return notFound(res);
            Version v;
            v.modified = modified;
            v.size = size;
            v.tag = service::sha256Hex(bytes).substr(0, 32);
            v.lastModified = httpDate(modified);
            v.policy = policyFor(file, bytes);
            v.packable = packable(type);
            lock.lock();
            // A fresh Version has no packed forms, so those of the old contents go with it. The
            // iterator is set anew because the map may have changed while unlocked.
            it = versions_.insert_or_assign(file, std::move(v)).first;
        }
        // Copied out, since another request may replace the entry once the lock is released.
        known.tag = it->second.tag;
        known.lastModified = it->second.lastModified;
        known.policy = it->second.policy;
        known.packable = it->second.packable;
    }

    // The coding of the answer, and the tag of that form ("digest", "digest-br", "digest-gz").
    const std::string accepted = req.get_header_value("Accept-Encoding");
    std::string coding;
    if (known.packable && acceptsCoding(accepted, "br")) coding = "br";
    else if (known.packable && acceptsCoding(accepted, "gzip")) coding = "gzip";
    // A strong tag promises identical bytes, so each coding needs a tag of its own.
    const auto etag = [&](const std::string& used) {
        return "\"" + known.tag + (used == "br" ? "-br" : used == "gzip" ? "-gz" : "") + "\"";
    };

    res.set_header("Cache-Control", "no-cache");
    // Tells shared caches that the body differs by Accept-Encoding, so a brotli answer is not
    // handed to a client that cannot read it.
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("Last-Modified", known.lastModified);
    res.set_header("Content-Security-Policy", known.policy);

    // A client that holds this version already gets no body. If-None-Match
    // decides when it is sent; If-Modified-Since only without it.
    bool unchanged = false;
    if (req.has_header("If-None-Match")) {
        unchanged = tagMatches(req.get_header_value("If-None-Match"), known.tag);
    } else if (req.has_header("If-Modified-Since")) {
        const long long since = parseHttpDate(req.get_header_value("If-Modified-Since"));
        // The file's time goes through its text form to lose the fraction: a file changed at 10.7
        // s is announced as 10 and must equal the 10 that comes back. A date that does not parse
        // gives -1 and a full answer.
        const long long at = parseHttpDate(known.lastModified);
        unchanged = since >= 0 && at >= 0 && at <= since;
    }
    if (unchanged) {
        res.status = 304;
        res.set_header("ETag", etag(coding));
        return;
    }

    if (!read && !readFile()) return notFound(res);
    if (!coding.empty()) {
        const bool br = coding == "br";
        std::string packed;
        bool made = false;
        {
            std::lock_guard lock(mutex_);
            auto it = versions_.find(file);
            if (it != versions_.end() && it->second.tag == known.tag && (br ? it->second.brotliMade : it->second.gzipMade)) {
                packed = br ? it->second.brotli : it->second.gzipped;
                made = true;
            }
        }
        if (!made) {
            // Made outside the lock (brotli's best setting takes a while on
            // the wasm); two first requests at once may both make it.
            packed = br ? brotli(bytes) : gzip(bytes, kBestGzip);
            // A 40-byte file that packs to 60 bytes goes out plain. The empty result is stored
            // with its made flag set, so later requests see that packing was tried and do not
            // repeat it.
            if (packed.size() >= bytes.size()) packed.clear();
            std::lock_guard lock(mutex_);
            auto it = versions_.find(file);
            // The file may have changed while it was being packed; the tag check keeps old
            // contents out of the new version's entry.
            if (it != versions_.end() && it->second.tag == known.tag) {
                (br ? it->second.brotliMade : it->second.gzipMade) = true;
                (br ? it->second.brotli : it->second.gzipped) = packed;
            }
        }
        if (!packed.empty()) {
            res.set_header("ETag", etag(coding));
            res.set_header("Content-Encoding", br ? "br" : "gzip");
            res.set_content(std::move(packed), type);
            return;
        }
    }
    // Reached when no coding was chosen or packing did not make the file smaller, so the tag has
    // no suffix.
    res.set_header("ETag", etag(""));
    res.set_content(std::move(bytes), type);
}

}  // namespace server
