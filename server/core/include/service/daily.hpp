#pragma once
// The daily run: each day (UTC) has one level, the same for every player,
// whose tiles come from a seed made of the date. The game and the service
// both derive it from here, so a run played anywhere on a day replays to the
// same paths on the service. Header only: the browser build uses it too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace service::daily {

// The paths after the first in a daily run (a level of this number).
inline constexpr int kLevel = 12;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
constexpr std::int64_t dayNumber(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYYY-MM-DD" of a day number (years 0 to 9999).
inline std::string dateOfDay(std::int64_t day) {
    day += 719468;
    const std::int64_t era = (day >= 0 ? day : day - 146096) / 146097;
    const auto doe = static_cast<unsigned>(day - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    std::string text = "0000-00-00";
    auto put = [&text](std::size_t at, std::int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, y, 4);
    put(5, m, 2);
    put(8, d, 2);
    return text;
}

// The day number of a "YYYY-MM-DD" that names a real date; nullopt otherwise.
inline std::optional<std::int64_t> dayOf(std::string_view date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    auto number = [&date](std::size_t at, std::size_t width) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = at; i < at + width; ++i) {
            if (date[i] < '0' || date[i] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(date[i] - '0');
        }
        return value;
    };
    const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
    const std::int64_t day = dayNumber(*y, *m, *d);
    if (dateOfDay(day) != date) return std::nullopt;  // 02-30 and the like
    return day;
}

// The UTC day of a moment in seconds since 1970.
constexpr std::int64_t dayAt(std::int64_t unixSeconds) {
    return unixSeconds >= 0 ? unixSeconds / 86400 : -((-unixSeconds + 86399) / 86400);
}

// The seed of a day's tiles: the day number mixed (SplitMix64), kept to 32
// bits so it reads the same as a JSON number everywhere.
constexpr std::uint64_t seedOfDay(std::int64_t day) {
    std::uint64_t z = static_cast<std::uint64_t>(day) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return (z & 0xffffffffULL) | 1;  // never 0
}

// The service's board of a day's runs.
inline std::string boardOf(std::string_view date) { return "daily." + std::string(date); }

}  // namespace service::daily
