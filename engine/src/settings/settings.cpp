#include "engine/settings/settings.h"

#include <algorithm>
#include <cassert>
#include <ctime>
#include <limits>

#include "engine/core/file_storage.h"
#include "engine/core/trace.h"
#include "settings_text.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using settings_text::isValidUtf8;
using settings_text::printable;

constexpr const char* kFileName = "settings.json";
// Asides per second before giving up; only a runaway loop would reach it.
constexpr int kMaxAsidesPerSecond = 1000;

std::int64_t systemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

Settings::Settings(std::filesystem::path dataDir) : Settings(std::move(dataDir), FileStorage::system(), &systemClock) {}

Settings::Settings(std::filesystem::path dataDir, FileStorage& storage, Trace* trace)
    : Settings(std::move(dataDir), storage, &systemClock, trace) {}

Settings::Settings(std::filesystem::path dataDir, Clock clock)
    : Settings(std::move(dataDir), FileStorage::system(), clock) {}

Settings::Settings(std::filesystem::path dataDir, FileStorage& storage, Clock clock, Trace* trace)
    : dataDir_(std::move(dataDir)), filePath_(dataDir_ / kFileName), storage_(storage), clock_(clock), trace_(trace) {
    assert(clock_ != nullptr && "settings: a clock is required");
}

Status Settings::load() {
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
        if (read.code == FileStorage::Code::Missing) return {};
        problem = read.error;
    } else {
        Result<Map> parsed = parseSettings(text);
        if (parsed) {
            values_ = std::move(*parsed);
            return {};
        }
        problem = parsed.error();
    }

    // Damaged or unreadable: start from defaults, and let the next flush put a
    // good file in its place.
    dirty_ = true;
    std::string line = "settings: " + filePath_.string() + ": " + problem;
    fs::path aside;
    if (Status moved = moveDamagedAside(aside); !moved) {
        damagedInPlace_ = true;
        line += "; cannot move it aside (" + moved.error() + "), so it stays in place and is not written over";
    } else {
        line += "; moved aside to " + aside.string();
    }
    return Error{std::move(line)};
}

Status Settings::moveDamagedAside(std::filesystem::path& aside) {
    const std::string base = filePath_.string() + ".damaged-" + std::to_string(clock_());
    for (int n = 0; n < kMaxAsidesPerSecond; ++n) {
        aside = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        const FileStorage::Status moved = storage_.renameAside(filePath_, aside);
        if (moved.ok()) return {};
        if (moved.code == FileStorage::Code::Missing) {
            // Someone removed the file meanwhile: nothing left to keep.
            aside.clear();
            return {};
        }
        if (moved.code != FileStorage::Code::Exists) return Error{moved.error};
    }
    return Error{"too many damaged files named " + base};
}

std::int32_t Settings::getInt(std::string_view key, std::int32_t defaultValue) const {
    const std::int64_t value = getInt64(key, defaultValue);
    // A whole number past 32 bits reads as the nearest one within them.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int64_t Settings::getInt64(std::string_view key, std::int64_t defaultValue) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    const auto* value = std::get_if<std::int64_t>(&it->second);
    return value != nullptr ? *value : defaultValue;
}

std::string Settings::getString(std::string_view key, std::string_view defaultValue) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::string(defaultValue);
    const auto* value = std::get_if<std::string>(&it->second);
    return value != nullptr ? *value : std::string(defaultValue);
}

bool Settings::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Settings::setInt(std::string_view key, std::int32_t value) { setInt64(key, value); }

void Settings::setInt64(std::string_view key, std::int64_t value) {
    traceWrite(key, std::to_string(value));
    assert(isValidUtf8(key) && "settings: keys must be UTF-8");
    const auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), value);
    } else {
        const auto* old = std::get_if<std::int64_t>(&it->second);
        if (old != nullptr && *old == value) return;
        it->second = value;
    }
    dirty_ = true;
}

void Settings::setString(std::string_view key, std::string value) {
    traceWrite(key, value);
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

bool Settings::dirty() const { return dirty_; }

Status Settings::flush() {
    if (!dirty_) return {};
    const auto where = [this] { return "settings: " + filePath_.string() + ": "; };

    if (damagedInPlace_) {
        fs::path aside;
        if (Status moved = moveDamagedAside(aside); !moved) {
            return Error{where() + "not written: the damaged file still cannot be moved aside (" + moved.error() + ")"};
        }
        damagedInPlace_ = false;
    }

    // Cheap guard for release builds, where the asserts in the setters are gone.
    for (const auto& [key, value] : values_) {
        const auto* text = std::get_if<std::string>(&value);
        if (!isValidUtf8(key) || (text != nullptr && !isValidUtf8(*text))) {
            return Error{where() + "not written: key \"" + printable(key) + "\" or its value is not UTF-8"};
        }
    }

    // If the folder cannot be synced after the rename the store stays dirty,
    // so that the next flush makes the new file durable.
    serializeSettings(values_, text_);
    // A file past the reader's limit would be set aside as damaged at the next
    // start, and everything in it lost: the good file on disk stays instead.
    if (text_.size() > kSettingsFile.maxBytes)
        return Error{where() + "not written: " + std::to_string(text_.size()) + " bytes would pass the limit of " +
                     std::to_string(kSettingsFile.maxBytes)};
    if (const FileStorage::Status written = storage_.replace(filePath_, text_); !written.ok())
        return Error{where() + written.error};
    dirty_ = false;
    return {};
}

void Settings::markSecret(std::string_view key) {
    if (!isSecret(key)) secrets_.emplace_back(key);
}

void Settings::setSecret(std::string_view key, std::string value) {
    markSecret(key);
    setString(key, std::move(value));
}

bool Settings::isSecret(std::string_view key) const {
    for (const auto& s : secrets_)
        if (s == key) return true;
    return false;
}

void Settings::save() {
    if (!dirty_) return;
    if (Status flushed = flush(); !flushed) {
        if (!flushFailing_ && trace_ != nullptr) trace_->error(flushed.error());
        flushFailing_ = true;
    } else {
        flushFailing_ = false;
    }
}

void Settings::traceWrite(std::string_view key, std::string_view value) const {
    if (trace_ == nullptr || !trace_->enabled()) return;
    std::string line(key);
    line += ' ';
    line += isSecret(key) ? std::string_view("(hidden)") : value;
    trace_->line("setting", line);
}

const std::filesystem::path& Settings::filePath() const { return filePath_; }

const Settings::Map& Settings::values() const { return values_; }

}  // namespace engine
