// Content codings of answers: what a client accepts, and gzip and brotli
// forms of a body. Both forms are empty when the coder fails.
#pragma once

#include <string>
#include <string_view>

namespace server {

// Whether an Accept-Encoding value accepts `coding` ("br", "gzip"): listed by
// name or by "*", and not with a weight of zero.
bool acceptsCoding(const std::string& acceptEncoding, std::string_view coding);

// zlib's levels: quick for answers made per request, best for files made once.
constexpr int kQuickGzip = 6;
constexpr int kBestGzip = 9;
std::string gzip(const std::string& bytes, int level);
// Brotli at its best setting (slow: for files compressed once and kept).
std::string brotli(const std::string& bytes);

}  // namespace server
