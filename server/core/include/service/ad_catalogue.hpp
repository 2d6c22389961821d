#pragma once
// The house-ad catalogue: the creatives the service hands out per format.
//
// File layout (JSON):
//   {"ads": [{"id": "zz.banner.1", "format": "banner", "title": "...", "text": "...",
//             "image": "ads/banner_1.png", "link": "https://...",
//             "reward": {"type": "coins", "amount": 25}}]}
// "reward" is only meaningful for the rewarded format; others carry {"type": "", "amount": 0}.
// "image" is relative to the folder above the catalogue's own (the asset folder), and is
// handed out only when it names a PNG or JPEG file inside the catalogue's folder.

#include <engine/core/result.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

struct AdCreative {
    std::string id;
    std::string format;  // "banner", "interstitial" or "rewarded"
    std::string title;
    std::string text;
    std::string image;
    std::string link;
    std::string rewardType;
    double rewardAmount = 0;
};

bool isAdFormat(std::string_view format);

class AdCatalogue {
public:
    AdCatalogue() = default;
    explicit AdCatalogue(std::vector<AdCreative> ads) : ads_(std::move(ads)) {}
    AdCatalogue(const AdCatalogue& other) : ads_(other.ads_), folder_(other.folder_) {}
    AdCatalogue& operator=(const AdCatalogue& other) {
        ads_ = other.ads_;
        folder_ = other.folder_;
        return *this;
    }

    // Reads a catalogue file; a failure is one line naming the problem.
    static engine::Result<AdCatalogue> load(const std::string& path);
    static engine::Result<AdCatalogue> parse(std::string_view text);

    // The next creative of the format, in turn; nullptr when there is none.
    const AdCreative* next(std::string_view format) const;
    const AdCreative* find(std::string_view id) const;
    const std::vector<AdCreative>& ads() const { return ads_; }

    struct Image {
        std::string bytes;
        std::string contentType;  // "image/png" or "image/jpeg"
    };
    // The picture file of `ad`, read whole; nullopt when the catalogue was not
    // read from a file, or the image is not a PNG/JPEG file inside its folder.
    std::optional<Image> image(const AdCreative& ad) const;

private:
    static constexpr std::uintmax_t kMaxImageBytes = 8u << 20;
    std::vector<AdCreative> ads_;
    std::filesystem::path folder_;  // the catalogue file's folder; empty when parsed from text
    mutable std::atomic<unsigned> turn_{0};
};

nlohmann::json toJson(const AdCreative& ad);

}  // namespace service
