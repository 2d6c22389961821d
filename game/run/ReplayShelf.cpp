/*
 * Stores replays as text in the settings and reads them back. Keep writes the last run, then
 * compares it with its level's best through Better, and only a better run goes on to update the
 * list of levels and trim old entries. That list is what the trimming walks, so a best run missing
 * from it is neither counted nor dropped.
 */
#include "run/ReplayShelf.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "shared/StoredSettings.h"

namespace {

// Empty text, bad base64 and undecodable bytes all come back as nothing, so callers treat damage
// like absence.
std::optional<replay::Replay> read(const std::string& key) {
    const std::string text = StoredSettings::GetString(key, "");
    if (text.empty()) return std::nullopt;
    auto bytes = replay::fromBase64(text);
    if (!bytes) return std::nullopt;
    auto r = replay::decodeReplay(*bytes);
    if (!r) return std::nullopt;
    return *std::move(r);
}

// Skips items that aren't whole positive numbers, then sorts and removes duplicates, which the
// binary search in Keep relies on: "5,2x,0,1,5" gives 1 and 5.
std::vector<std::int32_t> bestLevels() {
    std::vector<std::int32_t> levels;
    const std::string text = StoredSettings::GetString(ReplayShelf::bestLevelsKey, "");
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        std::int32_t level = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), level);
        if (ec == std::errc{} && end == item.data() + item.size() && level >= 1) levels.push_back(level);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

void writeBestLevels(const std::vector<std::int32_t>& levels) {
    std::string text;
    for (const std::int32_t level : levels) {
        if (!text.empty()) text += ',';
        text += std::to_string(level);
    }
    StoredSettings::SetString(ReplayShelf::bestLevelsKey, text);
}

}  // namespace

// Strict: two equal runs are not better than each other, so on a tie Keep leaves the older best in
// place.
bool ReplayShelf::Better(const replay::Replay& a, const replay::Replay& b) {
    if (a.won != b.won) return a.won;
    if (a.won) return a.steps < b.steps;
    if (a.paths != b.paths) return a.paths > b.paths;
    return a.steps > b.steps;
}

void ReplayShelf::Keep(const replay::Replay& r) {
    const std::string text = replay::toBase64(replay::encodeReplay(r));
    // A run longer than the whole budget is kept nowhere.
    if (text.size() > kBudgetBytes / 2) return;
    StoredSettings::SetString(lastKey, text);

    const std::optional<replay::Replay> best = Best(r.level);
    if (best && !Better(r, *best)) return;
    StoredSettings::SetString(BestKey(r.level), text);
    std::vector<std::int32_t> levels = bestLevels();
    if (!std::binary_search(levels.begin(), levels.end(), r.level))
        levels.insert(std::upper_bound(levels.begin(), levels.end(), r.level), r.level);

    // The last run's copy counts as well as the best runs.
    std::size_t total = 2 * text.size();
    for (const std::int32_t level : levels)
        if (level != r.level) total += StoredSettings::GetString(BestKey(level), "").size();
    // Drops from the low end but passes over the level just written. The size check at the top
    // ensures that this run's two copies fit the budget by themselves.
    while (total > kBudgetBytes && levels.size() > 1) {
        const auto lowest = std::find_if(levels.begin(), levels.end(), [&](std::int32_t l) { return l != r.level; });
        if (lowest == levels.end()) break;
        const std::string key = BestKey(*lowest);
        total -= StoredSettings::GetString(key, "").size();
        StoredSettings::SetString(key, "");  // no way to remove a key: empty reads as none
        levels.erase(lowest);
    }
    // Written even when the level was already listed, since trimming may have removed others.
    writeBestLevels(levels);
}

std::optional<replay::Replay> ReplayShelf::Last() { return read(lastKey); }
std::optional<replay::Replay> ReplayShelf::Best(std::int32_t level) { return read(BestKey(level)); }
