#pragma once
// The seam between the transport and the routes: a table of (method, path
// pattern, handler) entries over plain request and response values. The
// routes register on it with the same calls they use on an httplib::Server
// (the in-process test servers), so one route table serves both.

#include <httplib.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace server {

class Router {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using ExceptionHandler = std::function<void(const httplib::Request&, httplib::Response&, std::exception_ptr)>;

    Router& Get(const std::string& pattern, Handler handler) { return add("GET", pattern, std::move(handler)); }
    Router& Post(const std::string& pattern, Handler handler) { return add("POST", pattern, std::move(handler)); }
    Router& Put(const std::string& pattern, Handler handler) { return add("PUT", pattern, std::move(handler)); }
    Router& Patch(const std::string& pattern, Handler handler) { return add("PATCH", pattern, std::move(handler)); }
    Router& Delete(const std::string& pattern, Handler handler) { return add("DELETE", pattern, std::move(handler)); }
    Router& Options(const std::string& pattern, Handler handler) { return add("OPTIONS", pattern, std::move(handler)); }
    // Fills in the body of an answer of 400 or more that its handler left empty.
    void set_error_handler(Handler handler) { errorHandler_ = std::move(handler); }
    // Answers for a handler that threw.
    void set_exception_handler(ExceptionHandler handler) { exceptionHandler_ = std::move(handler); }

    // Runs the first entry whose method matches and whose pattern matches the
    // whole (decoded) path; `req.matches` holds its groups (none for the
    // pattern that takes every path, which is not run through the regex). A method no entry
    // knows is 400, a path no entry takes 404.
    void dispatch(httplib::Request& req, httplib::Response& res) const;

private:
    struct Entry {
        std::string method;
        std::regex pattern;
        Handler handler;
        bool everyPath = false;  // the pattern takes any path, a line break in it too
    };
    Router& add(const char* method, const std::string& pattern, Handler handler) {
        entries_.push_back({method, std::regex(pattern), std::move(handler), pattern == R"([\s\S]*)"});
        return *this;
    }

    std::vector<Entry> entries_;
    Handler errorHandler_;
    ExceptionHandler exceptionHandler_;
};

// Percent-decoding; `plusIsSpace` for query parts. Malformed escapes stay as they are.
std::string decodeUrl(std::string_view text, bool plusIsSpace);
// Splits "a=1&b=2" into decoded pairs.
void parseQuery(std::string_view query, httplib::Params& params);

}  // namespace server
