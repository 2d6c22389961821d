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

}  // namespace engine
