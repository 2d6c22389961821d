#include "engine/settings/settings_json.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "settings_text.h"

namespace engine {
namespace {

using settings_text::lineAt;
using settings_text::linePrefix;
using settings_text::printable;

// Line numbers of offsets that only grow, counted on from the last one asked
// for, so that reading a file costs one pass whatever its number of keys.
class ForwardLineCounter {
public:
    explicit ForwardLineCounter(std::string_view text) : text_(text) {}
    std::size_t lineAt(std::size_t offset) {
        offset = std::min(offset, text_.size());
        assert(offset >= offset_ && "settings: line numbers are asked for in reading order");
        line_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(offset_),
                                                     text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        offset_ = offset;
        return line_;
    }

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    std::size_t line_ = 1;
};

// Walks the text for the JSON reader and remembers how far it got, so that a
// bad value can be reported with the line of its key.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* at, std::size_t* furthest, const char* begin)
        : at_(at), begin_(begin), furthest_(furthest) {}

    reference operator*() const { return *at_; }
    TrackingIterator& operator++() {
        ++at_;
        *furthest_ = std::max(*furthest_, static_cast<std::size_t>(at_ - begin_));
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const TrackingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_;
    const char* begin_;
    std::size_t* furthest_;
};

using Json = nlohmann::json;

// Event handler for the JSON reader: accepts exactly one flat object of
// 64-bit integers and strings and stops at the first thing that is not.
class SettingsReader {
public:
    SettingsReader(std::string_view text, const std::size_t* furthest)
        : text_(text), furthest_(furthest), keyLines_(text) {}

    bool null() { return badValue("null"); }
    bool boolean(bool value) { return badValue(value ? "true" : "false"); }

    bool number_integer(Json::number_integer_t value) {
        if (depth_ != 1) return badValue("a number");
        values_.insert_or_assign(key_, static_cast<std::int64_t>(value));
        return true;
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        if (depth_ != 1) return badValue("a number");
        if (value > static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return badValue("the number " + std::to_string(value) + " (beyond 64 bits)");
        }
        values_.insert_or_assign(key_, static_cast<std::int64_t>(value));
        return true;
    }
    bool number_float(Json::number_float_t, const Json::string_t& text) {
        // Integers past 64 bits arrive here too; only a fraction or an exponent is not one.
        const bool integral = text.find_first_of(".eE") == std::string::npos;
        return badValue("the number " + printable(text) + (integral ? " (beyond 64 bits)" : " (not an integer)"));
    }
    bool string(Json::string_t& value) {
        if (depth_ != 1) return badValue("a string");
        values_.insert_or_assign(key_, std::move(value));
        return true;
    }
    bool binary(Json::binary_t&) { return badValue("binary data"); }

    bool start_object(std::size_t) {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        return badValue("an object");
    }
    bool key(Json::string_t& name) {
        key_ = std::move(name);
        // A key ends at its closing quote, where the reader stops, so the
        // furthest position read lies on the key's line.
        keyLine_ = keyLines_.lineAt(*furthest_);
        return true;
    }
    bool end_object() {
        depth_ = 0;
        return true;
    }
    bool start_array(std::size_t) { return badValue("an array"); }
    bool end_array() { return true; }

    bool parse_error(std::size_t position, const std::string&, const Json::exception& ex) {
        // The reader counts the offending byte itself, so look one before it.
        const std::size_t at = position > 0 ? position - 1 : 0;
        error_ = linePrefix(lineAt(text_, at)) + printable(readerMessage(ex.what()));
        return false;
    }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    SettingsMap takeValues() { return std::move(values_); }

private:
    bool badValue(const std::string& what) {
        if (depth_ == 0) {
            error_ = linePrefix(firstContentLine()) + "the file holds " + what + ", not an object of settings";
        } else {
            error_ = linePrefix(keyLine_) + "key \"" + printable(key_) + "\": " + what +
                     " is neither a 64-bit integer nor a string";
        }
        return false;
    }

    std::size_t firstContentLine() const {
        const std::size_t at = text_.find_first_not_of(" \t\r\n");
        return lineAt(text_, at == std::string_view::npos ? text_.size() : at);
    }

    // Drops the reader's own prefix and position, which the line prefix replaces.
    static std::string readerMessage(std::string_view what) {
        const std::size_t column = what.find("column ");
        if (column != std::string_view::npos) {
            const std::size_t colon = what.find(": ", column);
            if (colon != std::string_view::npos) return std::string(what.substr(colon + 2));
        }
        const std::size_t bracket = what.find("] ");
        if (bracket != std::string_view::npos) return std::string(what.substr(bracket + 2));
        return std::string(what);
    }

    std::string_view text_;
    const std::size_t* furthest_;
    ForwardLineCounter keyLines_;
    int depth_ = 0;
    std::string key_;
    std::size_t keyLine_ = 1;
    std::string error_;
    SettingsMap values_;
};

}  // namespace

Result<SettingsMap> parseSettings(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Error{"the file is empty"};
    // The JSON reader would take a NUL byte for the end of the text and drop
    // whatever follows it; no settings file holds one.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return Error{linePrefix(lineAt(text, nul)) + "a NUL byte, which no settings file holds"};

    std::size_t furthest = 0;
    SettingsReader reader(text, &furthest);
    const char* begin = text.data();
    TrackingIterator first(begin, &furthest, begin);
    TrackingIterator last(begin + text.size(), &furthest, begin);
    bool ok = false;
    try {
        ok = Json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, /*strict=*/true,
                             /*ignore_comments=*/false);
    } catch (const Json::exception& ex) {
        return Error{printable(ex.what())};
    }
    if (reader.failed()) return Error{reader.error()};
    if (!ok) return Error{"the file could not be read as JSON"};
    return reader.takeValues();
}

namespace {

// A JSON string as the JSON library writes it with UTF-8 kept as it is:
// quotes, backslashes and control characters escaped, nothing else.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace

std::string serializeSettings(const SettingsMap& values) {
    std::string out;
    serializeSettings(values, out);
    return out;
}

void serializeSettings(const SettingsMap& values, std::string& out) {
    out.clear();
    if (values.empty()) {
        out = "{}\n";
        return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& [key, value] : values) {
        if (!first) out += ",\n";
        first = false;
        out += "  ";
        appendQuoted(out, key);
        out += ": ";
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, *number).ptr;
            out.append(digits, end);
        } else {
            appendQuoted(out, std::get<std::string>(value));
        }
    }
    out += "\n}\n";
}

}  // namespace engine
