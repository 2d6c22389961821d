/*
 * Builds the server's event lines and access lines and writes each with a single fwrite. The two
 * streams have a mutex each, taken only once the finished line is in memory, so formatting in one
 * thread never holds up another. The access log is optional: access() does nothing until
 * openAccessLog() has succeeded, and that call belongs before the serving threads start, because
 * access() tests the pointer without a lock.
 */
#include "log.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace server {

std::string_view levelName(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warning: return "WARN";
        // Info shares the last return with any value outside the enum.
        case Level::Info: break;
    }
    return "INFO";
}

namespace {

std::tm utc(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return parts;
}

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : text) {
        // The unsigned cast keeps the table index in range: as a signed char, 0xE9 would be
        // negative and would index before kHex, while here it gives \xe9. A newline comes out as
        // the four characters \x0a.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string isoTime(std::chrono::system_clock::time_point when) {
    const std::tm parts = utc(when);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // A date such as 2026-05-01T12:00:00 made n 19, so this overwrites the terminator there and
    // goes on: 7 ms becomes .007Z.
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
    return text;
}

std::string accessLine(const httplib::Request& req, const httplib::Response& res, std::chrono::nanoseconds took,
                       std::chrono::system_clock::time_point when) {
    const std::tm parts = utc(when);
    char time[40];
    std::strftime(time, sizeof time, "[%d/%b/%Y:%H:%M:%S +0000]", &parts);
    std::string line;
    appendEscaped(line, req.remote_addr.empty() ? std::string_view("-") : std::string_view(req.remote_addr));
    line += " - - ";
    line += time;
    line += " \"";
    appendEscaped(line, req.method);
    line += ' ';
    appendEscaped(line, req.target.empty() ? req.path : req.target);
    line += ' ';
    appendEscaped(line, req.version.empty() ? std::string_view("HTTP/1.1") : std::string_view(req.version));
    char tail[64];
    std::snprintf(tail, sizeof tail, "\" %d %zu %.6f", res.status, res.body.size(),
                  std::chrono::duration<double>(took).count());
    line += tail;
    return line;
}

Log::~Log() {
    // Standard output, chosen with "-", is not this object's to close.
    if (access_ && ownsAccess_) std::fclose(access_);
}

void Log::write(Level level, std::string_view text) {
    // The time is read before the lock is taken, so lines of two busy threads can land slightly
    // out of time order.
    std::string line = isoTime(std::chrono::system_clock::now());
    line += ' ';
    line += levelName(level);
    line += " zigzag-server: ";
    line += text;
    line += '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

std::string Log::openAccessLog(const std::string& path) {
    if (path == "-") {
        access_ = stdout;
        ownsAccess_ = false;
    } else {
        access_ = std::fopen(path.c_str(), "a");
        if (!access_) return std::strerror(errno);
        ownsAccess_ = true;
    }
    // A line reaches the file whole as it is written (a tail -f, a killed server).
    std::setvbuf(access_, nullptr, _IOLBF, 1 << 16);
    return {};
}

void Log::access(const httplib::Request& req, const httplib::Response& res, std::chrono::nanoseconds took) {
    if (!access_) return;
    std::string line = accessLine(req, res, took, std::chrono::system_clock::now());
    line += '\n';
    std::lock_guard lock(accessMutex_);
    std::fwrite(line.data(), 1, line.size(), access_);
}

}  // namespace server
