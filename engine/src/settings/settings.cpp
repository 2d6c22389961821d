#include "engine/settings/settings.h"

#include "engine/core/trace.h"

namespace engine {

Settings::Settings(std::filesystem::path dataDir, FileStorage& storage, Trace& trace)
    : store_(std::move(dataDir), storage), trace_(trace) {}

void Settings::load() {
    if (auto error = store_.load()) trace_.error(*error);
}

std::int32_t Settings::getInt(std::string_view key, std::int32_t defaultValue) const {
    return store_.getInt(key, defaultValue);
}

std::string Settings::getString(std::string_view key, std::string_view defaultValue) const {
    return store_.getString(key, defaultValue);
}

bool Settings::hasKey(std::string_view key) const { return store_.hasKey(key); }

void Settings::setInt(std::string_view key, std::int32_t value) {
    store_.setInt(key, value);
    if (trace_.enabled()) trace_.line("setting", std::string(key) + " " + std::to_string(value));
}

void Settings::setString(std::string_view key, std::string value) {
    if (trace_.enabled()) trace_.line("setting", std::string(key) + " " + (isSecret(key) ? "(hidden)" : value));
    store_.setString(key, std::move(value));
}

void Settings::markSecret(std::string_view key) {
    if (!isSecret(key)) secrets_.emplace_back(key);
}

void Settings::setSecret(std::string_view key, std::string value) {
    markSecret(key);
    if (trace_.enabled()) trace_.line("setting", std::string(key) + " (hidden)");
    store_.setString(key, std::move(value));
}

bool Settings::isSecret(std::string_view key) const {
    for (const auto& s : secrets_)
        if (s == key) return true;
    return false;
}

void Settings::save() {
    if (!store_.dirty()) return;
    // A disk that refuses writes would fail every frame: report it once until a write succeeds.
    if (auto error = store_.flush()) {
        if (!flushFailing_) trace_.error(*error);
        flushFailing_ = true;
    } else {
        flushFailing_ = false;
    }
}

void Settings::endFrame() { save(); }

}  // namespace engine
