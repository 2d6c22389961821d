/*
 * Decides from an Accept-Encoding value whether a coding may be sent, and packs whole bodies in
 * memory. Both coders first size their output for the worst case, so that one call can finish,
 * then cut it to what was written. An empty result can only mean failure, as even an empty body
 * packs to some bytes.
 */
#include "compression.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>

namespace server {

bool acceptsCoding(const std::string& acceptEncoding, std::string_view coding) {
    bool any = false, named = false, namedOk = false;
    std::size_t at = 0;
    // The bound includes the size itself, so an empty value is read as one empty item; after the
    // last item `at` is size + 1, which ends the loop.
    while (at <= acceptEncoding.size()) {
        const auto comma = std::min(acceptEncoding.find(',', at), acceptEncoding.size());
        std::string_view item(acceptEncoding.data() + at, comma - at);
        at = comma + 1;
        const auto semi = item.find(';');
        std::string_view name = item.substr(0, semi), params = semi == std::string_view::npos ? "" : item.substr(semi + 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        bool zero = false;
        if (const auto q = params.find("q="); q != std::string_view::npos) {
            const std::string_view weight = params.substr(q + 2);
            // A leading 0 with no other digit before a blank, tab or semicolon: "0.000" is zero,
            // "0.001" is not.
            zero = weight.rfind('0', 0) == 0 &&
                   weight.substr(0, weight.find_first_of(" \t;")).find_first_of("123456789") == std::string_view::npos;
        }
        if (name == coding) named = true, namedOk = !zero;
        else if (name == "*") any = !zero;
    }
    // An entry by name beats "*" wherever it stands: "gzip;q=0, *" refuses gzip but accepts br.
    return named ? namedOk : any;
}

std::string gzip(const std::string& bytes, int level) {
    z_stream z{};
    // 15 is a 32 KiB window; the added 16 makes zlib write a gzip wrapper instead of its own.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, level >= 9 ? 9 : 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    return done ? out : std::string();
}

std::string brotli(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    // Holds the room in `out` going in and the bytes written coming back.
    std::size_t size = out.size();
    if (out.empty() || !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                              reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                              reinterpret_cast<std::uint8_t*>(out.data())))
        return {};
    out.resize(size);
    return out;
}

}  // namespace server
