// Decimal text of floating-point numbers, alike on every platform:
// std::from_chars / std::to_chars where the standard library has them for
// floating point, else a locale-free equivalent with the same grammar and
// results (the browser build's library lacks them). Integers keep
// std::from_chars / std::to_chars, which every library has.
#pragma once

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace engine {

// The locale-free equivalents; tests hold them to the standard library's
// results where it has its own.
namespace portable {
namespace detail {
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool matchesWord(const char* p, const char* last, const char* word) {
    for (; *word; ++word, ++p)
        if (p == last || (*p | 0x20) != *word) return false;
    return true;
}
// Length of the longest prefix in from_chars's general grammar: an optional
// '-', then digits with an optional fraction and exponent, or inf, infinity,
// nan, nan(chars). 0 when there is none.
inline std::size_t numberPrefix(const char* first, const char* last) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    if (matchesWord(p, last, "infinity")) return static_cast<std::size_t>(p + 8 - first);
    if (matchesWord(p, last, "inf")) return static_cast<std::size_t>(p + 3 - first);
    if (matchesWord(p, last, "nan")) {
        p += 3;
        const char* q = p;
        if (q != last && *q == '(') {
            ++q;
            while (q != last && (isDigit(*q) || ((*q | 0x20) >= 'a' && (*q | 0x20) <= 'z') || *q == '_')) ++q;
            if (q != last && *q == ')') p = q + 1;
        }
        return static_cast<std::size_t>(p - first);
    }
    const char* digits = p;
    while (p != last && isDigit(*p)) ++p;
    bool any = p != digits;
    if (p != last && *p == '.') {
        const char* frac = ++p;
        while (p != last && isDigit(*p)) ++p;
        any = any || p != frac;
    }
    if (!any) return 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q != last && (*q == '+' || *q == '-')) ++q;
        const char* exp = q;
        while (q != last && isDigit(*q)) ++q;
        if (q != exp) p = q;
    }
    return static_cast<std::size_t>(p - first);
}
}  // namespace detail

template <class Float>
std::from_chars_result fromChars(const char* first, const char* last, Float& value) {
    static_assert(sizeof(Float) == sizeof(float) || sizeof(Float) == sizeof(double));
    const std::size_t n = detail::numberPrefix(first, last);
    if (n == 0) return {first, std::errc::invalid_argument};
    char buf[128];
    if (n >= sizeof buf) return {first, std::errc::invalid_argument};
    std::memcpy(buf, first, n);
    buf[n] = '\0';
    errno = 0;
    char* end = nullptr;
    const Float parsed = sizeof(Float) == sizeof(float) ? static_cast<Float>(std::strtof(buf, &end))
                                                         : static_cast<Float>(std::strtod(buf, &end));
    if (errno == ERANGE && (std::isinf(parsed) || parsed == 0)) return {first + n, std::errc::result_out_of_range};
    value = parsed;
    return {first + (end - buf), std::errc{}};
}

inline std::to_chars_result toCharsFixed(char* first, char* last, double value, int decimals) {
    const auto size = static_cast<std::size_t>(last - first);
    const int n = std::snprintf(first, size, "%.*f", decimals, value);
    if (n < 0 || static_cast<std::size_t>(n) >= size) return {last, std::errc::value_too_large};
    return {first + n, std::errc{}};
}

// The shortest text that reads back as `value`, in fixed or scientific
// notation, whichever is shorter (fixed on a tie): std::to_chars(float).
inline std::to_chars_result toCharsShortest(char* first, char* last, float value) {
    char sci[32];
    if (!std::isfinite(value)) {
        const char* text = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
        const std::size_t n = std::strlen(text);
        if (static_cast<std::size_t>(last - first) < n) return {last, std::errc::value_too_large};
        std::memcpy(first, text, n);
        return {first + n, std::errc{}};
    }
    // The fewest significant digits that read back as the same float.
    for (int precision = 0; precision < 9; ++precision) {
        std::snprintf(sci, sizeof sci, "%.*e", precision, static_cast<double>(value));
        if (std::strtof(sci, nullptr) == value) break;
    }
    // sci is [-]D[.DDD]e(+|-)XX: take the sign, the digits and the exponent apart.
    const char* p = sci;
    std::string_view sign = *p == '-' ? (++p, "-") : "";
    char digits[16] = {};
    std::size_t count = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    const int exponent = std::atoi(p + 1);
    while (count > 1 && digits[count - 1] == '0') --count;
    if (count == 1 && digits[0] == '0') sign = std::signbit(value) ? "-" : "";

    // Scientific as to_chars writes it: D[.DDD]e+XX, two exponent digits at least.
    char scientific[32];
    {
        char* q = scientific;
        for (char c : sign) *q++ = c;
        *q++ = digits[0];
        if (count > 1) {
            *q++ = '.';
            for (std::size_t i = 1; i < count; ++i) *q++ = digits[i];
        }
        q += std::snprintf(q, 8, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
        *q = '\0';
    }
    // Fixed: the digits placed around the point.
    char fixed[64];
    {
        char* q = fixed;
        for (char c : sign) *q++ = c;
        const int point = exponent + 1;  // digits before the point
        if (point <= 0) {
            *q++ = '0';
            *q++ = '.';
            for (int i = 0; i < -point; ++i) *q++ = '0';
            for (std::size_t i = 0; i < count; ++i) *q++ = digits[i];
        } else if (count <= static_cast<std::size_t>(point)) {
            // A whole number: of the texts this long, the one closest to the
            // value, which is its exact digits.
            q += std::snprintf(q, 48, "%.0f", std::fabs(static_cast<double>(value)));
        } else {
            for (int i = 0; i < point; ++i) *q++ = digits[i];
            *q++ = '.';
            for (std::size_t i = static_cast<std::size_t>(point); i < count; ++i) *q++ = digits[i];
        }
        *q = '\0';
    }
    const char* best = std::strlen(fixed) <= std::strlen(scientific) ? fixed : scientific;
    const std::size_t n = std::strlen(best);
    if (static_cast<std::size_t>(last - first) < n) return {last, std::errc::value_too_large};
    std::memcpy(first, best, n);
    return {first + n, std::errc{}};
}
}  // namespace portable

// Parses a number in std::chars_format::general at the start of [first, last).
template <class Float>
std::from_chars_result fromChars(const char* first, const char* last, Float& value) {
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value, std::chars_format::general);
#else
    return portable::fromChars(first, last, value);
#endif
}

// Writes `value` with `decimals` digits after the point, as std::chars_format::fixed.
inline std::to_chars_result toCharsFixed(char* first, char* last, double value, int decimals) {
#if defined(__cpp_lib_to_chars)
    return std::to_chars(first, last, value, std::chars_format::fixed, decimals);
#else
    return portable::toCharsFixed(first, last, value, decimals);
#endif
}

// Writes the shortest text that reads back as `value`, as std::to_chars(float).
inline std::to_chars_result toCharsShortest(char* first, char* last, float value) {
#if defined(__cpp_lib_to_chars)
    return std::to_chars(first, last, value);
#else
    return portable::toCharsShortest(first, last, value);
#endif
}

}  // namespace engine
