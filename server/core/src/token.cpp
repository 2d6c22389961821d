/*
 * Turns random bytes and digests into printable text. Random values come from the kernel through
 * getrandom and are written as lowercase hex. The hash functions pick an algorithm, run it through
 * one shared digest step and encode the raw result as hex or base64. That step keeps its context
 * per thread, so threads share only the algorithm handles, and OpenSSL failures surface as
 * exceptions.
 */
#include <service/token.hpp>

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace service {
namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // The high half of the byte goes first, so 0xAF becomes "af".
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

// The algorithms are looked up once: a digest named by EVP_sha256() alone
// is fetched from the providers on every call, under their lock, and each
// call would make and free a context of its own.
const EVP_MD* sha256() {
    // The fetch runs once even when threads race here; if it fails, the null stays and later calls
    // use the fallback.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md ? md : EVP_sha256();
}
const EVP_MD* sha1() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md ? md : EVP_sha1();
}

// One digest context per thread, used again for each digest.
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

unsigned int digest(const EVP_MD* kind, std::string_view bytes, unsigned char* out) {
    thread_local DigestContext context;
    unsigned int size = 0;
    // Init resets the reused context, so nothing carries over from an earlier digest, even one
    // that threw midway.
    if (!context.ctx || EVP_DigestInit_ex2(context.ctx, kind, nullptr) != 1 ||
        EVP_DigestUpdate(context.ctx, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.ctx, out, &size) != 1)
        throw std::runtime_error("digest failed");
    return size;
}

std::string digestHex(const EVP_MD* kind, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    const unsigned int size = digest(kind, bytes, out);
    return hex(out, size);
}

}  // namespace

std::string randomHex(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        // getrandom may return fewer bytes than asked, so the loop resumes after those already
        // filled.
        filled += static_cast<std::size_t>(got);
    }
    return hex(bytes.data(), count);
}

std::string newToken() { return randomHex(32); }

std::string sha256Hex(std::string_view bytes) { return digestHex(sha256(), bytes); }

std::string sha256Base64(std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    const unsigned int size = digest(sha256(), bytes, out);
    // Base64 writes 4 characters for each started group of 3 bytes, plus a closing NUL. The 32
    // bytes of SHA-256 give 44 characters, and the returned length leaves the NUL out.
    unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(text, out, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

std::string sha1Hex(std::string_view bytes) { return digestHex(sha1(), bytes); }

}  // namespace service
