#pragma once
// The server's log: one line per event on standard error, each with its time
// (UTC, ISO 8601, milliseconds) and level:
//   2026-05-01T12:00:00.123Z INFO zigzag-server: started on 127.0.0.1:8080, ...
// and, when asked for, an access log of one line per request in the Common
// Log Format with the time taken in seconds at the end:
//   127.0.0.1 - - [01/May/2026:12:00:00 +0000] "GET /v1/health HTTP/1.1" 200 52 0.000131
// Thread-safe; lines are never interleaved.

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace server {

enum class Level { Error, Warning, Info };

std::string_view levelName(Level level);  // "ERROR", "WARN", "INFO"
// "2026-05-01T12:00:00.123Z"
std::string isoTime(std::chrono::system_clock::time_point when);
// One access line, without its newline. Bytes of the request line that are
// not printable ASCII, quotes and backslashes are written as \xHH, so a
// request cannot forge a line.
std::string accessLine(const httplib::Request& req, const httplib::Response& res, std::chrono::nanoseconds took,
                       std::chrono::system_clock::time_point when);

class Log {
public:
    explicit Log(std::FILE* out = stderr) : out_(out) {}
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void write(Level level, std::string_view text);
    void error(std::string_view text) { write(Level::Error, text); }
    void info(std::string_view text) { write(Level::Info, text); }

    // Appends access lines to `path` ("-" for standard output); returns the
    // reason it cannot, or empty.
    std::string openAccessLog(const std::string& path);
    bool accessLogOpen() const { return access_ != nullptr; }
    void access(const httplib::Request& req, const httplib::Response& res, std::chrono::nanoseconds took);

private:
    std::FILE* out_;
    std::mutex mutex_;
    std::FILE* access_ = nullptr;
    bool ownsAccess_ = false;
    std::mutex accessMutex_;
};

}  // namespace server
