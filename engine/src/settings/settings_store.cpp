#include "engine/settings/settings_store.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <ctime>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/platform/file_storage.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "settings.json";
// Asides per second before giving up; only a runaway loop would reach it.
constexpr int kMaxAsidesPerSecond = 1000;

std::int64_t systemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Error lines go to the log and into JSON traces, so bytes of a damaged file
// that they quote must not carry control characters or broken UTF-8.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out.push_back(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", byte);
            out += buf;
        }
    }
    return out;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + len > n) return false;
        if (at(i + 1) < lo || at(i + 1) > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if (at(i + k) < 0x80 || at(i + k) > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

std::size_t lineAt(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 +
           static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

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

std::string linePrefix(std::size_t line) { return "line " + std::to_string(line) + ": "; }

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
// 32-bit integers and strings and stops at the first thing that is not.
class SettingsReader {
public:
    SettingsReader(std::string_view text, const std::size_t* furthest)
        : text_(text), furthest_(furthest), keyLines_(text) {}

    bool null() { return badValue("null"); }
    bool boolean(bool value) { return badValue(value ? "true" : "false"); }

    bool number_integer(Json::number_integer_t value) {
        if (depth_ != 1) return badValue("a number");
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
            return badValue("the number " + std::to_string(value) + " (beyond 32 bits)");
        }
        values_.insert_or_assign(key_, static_cast<std::int32_t>(value));
        return true;
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        if (depth_ != 1) return badValue("a number");
        if (value > static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int32_t>::max())) {
            return badValue("the number " + std::to_string(value) + " (beyond 32 bits)");
        }
        values_.insert_or_assign(key_, static_cast<std::int32_t>(value));
        return true;
    }
    bool number_float(Json::number_float_t, const Json::string_t& text) {
        // Integers past 64 bits arrive here too; only a fraction or an exponent is not one.
        const bool integral = text.find_first_of(".eE") == std::string::npos;
        return badValue("the number " + printable(text) + (integral ? " (beyond 32 bits)" : " (not an integer)"));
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
    SettingsStore::Map takeValues() { return std::move(values_); }

private:
    bool badValue(const std::string& what) {
        if (depth_ == 0) {
            error_ = linePrefix(firstContentLine()) + "the file holds " + what + ", not an object of settings";
        } else {
            error_ = linePrefix(keyLine_) + "key \"" + printable(key_) + "\": " + what +
                     " is neither a 32-bit integer nor a string";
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
    SettingsStore::Map values_;
};

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path dataDir)
    : SettingsStore(std::move(dataDir), FileStorage::system(), &systemClock) {}

SettingsStore::SettingsStore(std::filesystem::path dataDir, FileStorage& storage)
    : SettingsStore(std::move(dataDir), storage, &systemClock) {}

SettingsStore::SettingsStore(std::filesystem::path dataDir, Clock clock)
    : SettingsStore(std::move(dataDir), FileStorage::system(), clock) {}

SettingsStore::SettingsStore(std::filesystem::path dataDir, FileStorage& storage, Clock clock)
    : dataDir_(std::move(dataDir)), filePath_(dataDir_ / kFileName), storage_(storage), clock_(clock) {
    assert(clock_ != nullptr && "settings: a clock is required");
}

std::optional<std::string> SettingsStore::load() {
    values_.clear();
    dirty_ = false;
    damagedInPlace_ = false;
    storage_.removeUnfinished(filePath_);

    std::string text;
    std::string problem;
    // A folder, a pipe, a device or a runaway file is refused like a damaged file.
    if (const FileStorage::Status read = storage_.read(filePath_, kSettingsFile, text); !read.ok()) {
        // Missing also covers a part of the folder path that is a plain file:
        // no settings file can exist there; flush() reports the folder when it writes.
        if (read.code == FileStorage::Code::Missing) return std::nullopt;
        problem = read.error;
    } else {
        auto parsed = parse(text);
        if (auto* values = std::get_if<Map>(&parsed)) {
            values_ = std::move(*values);
            return std::nullopt;
        }
        problem = std::get<std::string>(parsed);
    }

    // Damaged or unreadable: start from defaults, and let the next flush put a
    // good file in its place.
    dirty_ = true;
    std::string line = "settings: " + filePath_.string() + ": " + problem;
    fs::path aside;
    if (auto moveError = moveDamagedAside(aside)) {
        damagedInPlace_ = true;
        line += "; cannot move it aside (" + *moveError + "), so it stays in place and is not written over";
    } else {
        line += "; moved aside to " + aside.string();
    }
    return line;
}

std::optional<std::string> SettingsStore::moveDamagedAside(std::filesystem::path& aside) {
    const std::string base = filePath_.string() + ".damaged-" + std::to_string(clock_());
    for (int n = 0; n < kMaxAsidesPerSecond; ++n) {
        aside = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        const FileStorage::Status moved = storage_.renameAside(filePath_, aside);
        if (moved.ok()) return std::nullopt;
        if (moved.code == FileStorage::Code::Missing) {
            // Someone removed the file meanwhile: nothing left to keep.
            aside.clear();
            return std::nullopt;
        }
        if (moved.code != FileStorage::Code::Exists) return moved.error;
    }
    return "too many damaged files named " + base;
}

std::int32_t SettingsStore::getInt(std::string_view key, std::int32_t defaultValue) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    const auto* value = std::get_if<std::int32_t>(&it->second);
    return value != nullptr ? *value : defaultValue;
}

std::string SettingsStore::getString(std::string_view key, std::string_view defaultValue) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::string(defaultValue);
    const auto* value = std::get_if<std::string>(&it->second);
    return value != nullptr ? *value : std::string(defaultValue);
}

bool SettingsStore::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void SettingsStore::setInt(std::string_view key, std::int32_t value) {
    assert(isValidUtf8(key) && "settings: keys must be UTF-8");
    const auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), value);
    } else {
        const auto* old = std::get_if<std::int32_t>(&it->second);
        if (old != nullptr && *old == value) return;
        it->second = value;
    }
    dirty_ = true;
}

void SettingsStore::setString(std::string_view key, std::string value) {
    assert(isValidUtf8(key) && "settings: keys must be UTF-8");
    assert(isValidUtf8(value) && "settings: strings must be UTF-8");
    const auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), std::move(value));
    } else {
        const auto* old = std::get_if<std::string>(&it->second);
        if (old != nullptr && *old == value) return;
        it->second = std::move(value);
    }
    dirty_ = true;
}

bool SettingsStore::dirty() const { return dirty_; }

std::optional<std::string> SettingsStore::flush() {
    if (!dirty_) return std::nullopt;
    const auto where = [this] { return "settings: " + filePath_.string() + ": "; };

    if (damagedInPlace_) {
        fs::path aside;
        if (auto moveError = moveDamagedAside(aside)) {
            return where() + "not written: the damaged file still cannot be moved aside (" + *moveError + ")";
        }
        damagedInPlace_ = false;
    }

    // Cheap guard for release builds, where the asserts in the setters are gone.
    for (const auto& [key, value] : values_) {
        const auto* text = std::get_if<std::string>(&value);
        if (!isValidUtf8(key) || (text != nullptr && !isValidUtf8(*text))) {
            return where() + "not written: key \"" + printable(key) + "\" or its value is not UTF-8";
        }
    }

    // If the folder cannot be synced after the rename the store stays dirty,
    // so that the next flush makes the new file durable.
    serialize(values_, text_);
    if (const FileStorage::Status written = storage_.replace(filePath_, text_); !written.ok())
        return where() + written.error;
    dirty_ = false;
    return std::nullopt;
}

const std::filesystem::path& SettingsStore::filePath() const { return filePath_; }

const SettingsStore::Map& SettingsStore::values() const { return values_; }

std::variant<SettingsStore::Map, std::string> SettingsStore::parse(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::string("the file is empty");
    // The JSON reader would take a NUL byte for the end of the text and drop
    // whatever follows it; no settings file holds one.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return linePrefix(lineAt(text, nul)) + "a NUL byte, which no settings file holds";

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
        return printable(ex.what());
    }
    if (reader.failed()) return reader.error();
    if (!ok) return std::string("the file could not be read as JSON");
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

std::string SettingsStore::serialize(const Map& values) {
    std::string out;
    serialize(values, out);
    return out;
}

void SettingsStore::serialize(const Map& values, std::string& out) {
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
        if (const auto* number = std::get_if<std::int32_t>(&value)) {
            char digits[16];
            const auto end = std::to_chars(digits, digits + sizeof digits, *number).ptr;
            out.append(digits, end);
        } else {
            appendQuoted(out, std::get<std::string>(value));
        }
    }
    out += "\n}\n";
}

}  // namespace engine
