// The log and the engine trace.
//
// Without tracing, error lines go to the error stream as "error: TEXT",
// notices (warnings, summaries) to the output stream as bare text, and
// ordinary log lines too when verbose, else nowhere. Control characters in any
// line are printed as "\xNN": every line written is exactly one line. With tracing, every line on
// the output stream is "FRAME TIME KIND DETAILS" (see docs/command-line.md), and log and
// error lines become trace lines of kinds "log" and "error".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace engine {

class Trace {
public:
    Trace(std::ostream& out, std::ostream& err, bool enabled, bool verbose = false);

    bool enabled() const { return enabled_; }
    bool verbose() const { return verbose_; }
    // The frame whose lines follow; set by the frame loop at each frame's start.
    void setFrame(std::int64_t frame, double time) {
        frame_ = frame;
        time_ = time;
    }

    // An ordinary log line: on the console only when verbose.
    void log(std::string_view text);
    // A line the console always shows (a warning, a summary); a "log" line
    // in the trace, like every log line.
    void notice(std::string_view text);
    void error(std::string_view text);
    // A trace line of KIND with DETAILS (nothing when tracing is off).
    void line(std::string_view kind, std::string_view details);
    void flush();

    // Formats a number with two decimals and a point whatever the locale.
    static std::string number(double value);
    // Text from outside (file names, links, script words) as it is printed:
    // control characters become "\xNN", so that one line stays one line.
    static std::string escaped(std::string_view text);
    static void appendEscaped(std::string& out, std::string_view text);

private:
    void write(std::string_view kind, std::string_view details);

    std::ostream& out_;
    std::ostream& err_;
    bool enabled_;
    bool verbose_;
    std::int64_t frame_ = 0;
    double time_ = 0;
    std::string buffer_;  // reused line buffer, so a warm trace line rarely allocates
};

}  // namespace engine
