/*
 * Writes trace records, log messages and errors as single lines. With tracing on, they all go to
 * the output stream as frame, time, kind and details; with it off, messages are plain text and
 * errors go to the error stream. Both forms are built in one shared buffer and escaped on the way
 * in.
 */
#include "engine/core/trace.h"
#include "engine/core/number_text.h"

#include <charconv>
#include <cmath>
#include <ostream>

namespace engine {

Trace::Trace(std::ostream& out, std::ostream& err, bool enabled, bool verbose)
    : out_(out), err_(err), enabled_(enabled), verbose_(verbose) {
    buffer_.reserve(256);
}

std::string Trace::number(double value) {
    // For example, -0.004 would round to a negative zero, while -0.006 is left alone and gives
    // -0.01.
    if (std::abs(value) < 0.005) value = 0;  // no "-0.00"
    char buf[64];
    auto [end, ec] = toCharsFixed(buf, buf + sizeof buf, value, 2);
    if (ec != std::errc()) return "nan";
    return std::string(buf, end);
}

void Trace::appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        // Without the cast, UTF-8 bytes would be negative where char is signed and would be
        // escaped as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        constexpr char kHex[] = "0123456789ABCDEF";
        // A line break becomes \x0A, so a text cannot split its record into two lines.
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xf];
    }
}

std::string Trace::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

void Trace::write(std::string_view kind, std::string_view details) {
    char head[64];
    // The frame may use only the first 32 bytes, which leaves room for the space and the time.
    auto* p = std::to_chars(head, head + 32, frame_).ptr;
    *p++ = ' ';
    p = toCharsFixed(p, head + sizeof head, time_, 3).ptr;
    buffer_.assign(head, p);
    buffer_ += ' ';
    appendEscaped(buffer_, kind);
    if (!details.empty()) {
        buffer_ += ' ';
        appendEscaped(buffer_, details);
    }
    buffer_ += '\n';
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
}

void Trace::log(std::string_view text) {
    // With tracing and verbose both off, the text is dropped; notice() itself writes in either
    // mode.
    if (enabled_ || verbose_) notice(text);
}

void Trace::notice(std::string_view text) {
    if (enabled_) {
        write("log", text);
    } else {
        buffer_.clear();
        appendEscaped(buffer_, text);
        buffer_ += '\n';
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    }
}

void Trace::error(std::string_view text) {
    if (enabled_) {
        write("error", text);
    } else {
        buffer_.assign("error: ");
        appendEscaped(buffer_, text);
        buffer_ += '\n';
        err_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    }
}

void Trace::line(std::string_view kind, std::string_view details) {
    if (enabled_) write(kind, details);
}

void Trace::flush() {
    out_.flush();
    err_.flush();
}

}  // namespace engine
