/*
 * Feeds the rules string, the scene file, and then each template's name and contents into one
 * running hash. The order of these pieces is part of the result, so moving an entry in the
 * template list changes the identity just as editing a file does. The first file that fails ends
 * the work with its error, and no partial hash is returned.
 */
#include "replay/build_identity.h"

#include <fstream>
#include <string>

namespace replay {

void Hash64::add(std::string_view bytes) {
    // The length first, so that two pieces never read as one.
    for (int i = 0; i < 8; ++i) {
        // Eight bytes, low byte first, whatever the width of size_t, so a 32-bit build and a
        // 64-bit one get the same hash.
        h_ ^= static_cast<std::uint8_t>(static_cast<std::uint64_t>(bytes.size()) >> (8 * i));
        h_ *= 0x100000001b3ULL;
    }
    for (const char c : bytes) {
        h_ ^= static_cast<std::uint8_t>(c);
        h_ *= 0x100000001b3ULL;
    }
}

namespace {
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{8} << 20;  // the scene files' own limit

engine::Status addFile(Hash64& hash, const std::filesystem::path& file, bool required) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        if (!required) {
            // The marker enters the hash, so creating the template later changes the identity.
            hash.add("missing");
            return {};
        }
        return engine::Error{"build identity: " + file.string() + ": cannot open"};
    }
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return engine::Error{"build identity: " + file.string() + ": cannot open"};
    if (size > kMaxFileBytes) return engine::Error{"build identity: " + file.string() + ": too large"};
    std::ifstream in(file, std::ios::binary);
    if (!in) return engine::Error{"build identity: " + file.string() + ": cannot open"};
    // In one read (a character at a time costs the browser build ~15 ms at start).
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file that shrank gives a short count, and one that grew leaves a byte for peek to find.
    if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof())
        return engine::Error{"build identity: " + file.string() + ": changed while read"};
    hash.add(text);
    return {};
}
}  // namespace

engine::Result<std::uint64_t> buildIdentity(const std::filesystem::path& assetDir,
                                            const std::filesystem::path& sceneFile) {
    Hash64 hash;
    hash.add(kRunRules);
    if (engine::Status s = addFile(hash, sceneFile, true); !s) return engine::Error{s.error()};
    for (const std::string_view name : kRunTemplates) {
        // With the name hashed too, a renamed template counts as a change even when both files are
        // absent.
        hash.add(name);
        if (engine::Status s = addFile(hash, assetDir / "templates" / (std::string(name) + ".json"), false); !s)
            return engine::Error{s.error()};
    }
    return hash.value();
}

}  // namespace replay
