/*
 * Reads a JSON list of ads, hands them out in turn by format and serves their image files. load()
 * passes the file's text to parse() and then records the folder that image() reads from. One bad
 * entry rejects the whole catalogue, with an error naming its position counted from 0. next() and
 * find() return pointers into the catalogue's own list, so these hold only while that list stays
 * in place.
 */
#include <cctype>
#include <fstream>
#include <service/ad_catalogue.hpp>
#include <service/validation.hpp>
#include <sstream>

namespace service {

bool isAdFormat(std::string_view format) {
    return format == "banner" || format == "interstitial" || format == "rewarded";
}

engine::Result<AdCatalogue> AdCatalogue::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return engine::Error{path + ": cannot be read"};
    std::ostringstream text;
    text << in.rdbuf();
    auto catalogue = parse(text.str());
    if (!catalogue) return engine::Error{path + ": " + catalogue.error()};
    std::error_code ec;
    // image() compares canonical paths, so the folder is made canonical too; a symbolic link in it
    // would otherwise make every comparison fail. On an error it is left empty, and image()
    // returns nothing.
    catalogue->folder_ = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec).parent_path(), ec);
    return catalogue;
}

engine::Result<AdCatalogue> AdCatalogue::parse(std::string_view text) {
    // The false turns exceptions off: malformed text gives a discarded value, tested next.
    const auto root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("ads") || !root["ads"].is_array()) {
        return engine::Error{"not a catalogue (expected {\"ads\": [...]})"};
    }
    std::vector<AdCreative> ads;
    for (std::size_t i = 0; i < root["ads"].size(); ++i) {
        const auto& item = root["ads"][i];
        const std::string where = "ad " + std::to_string(i) + ": ";
        // A missing key gives an empty string and a value of another type gives nullopt. Empty
        // fails the id and format checks, so those two are required, while the other four may be
        // left out.
        auto text_of = [&](const char* key) -> std::optional<std::string> {
            if (!item.contains(key)) return std::string();
            if (!item[key].is_string()) return std::nullopt;
            return item[key].get<std::string>();
        };
        if (!item.is_object()) {
            return engine::Error{where + "not an object"};
        }
        AdCreative ad;
        auto id = text_of("id"), format = text_of("format"), title = text_of("title"), body = text_of("text"),
             image = text_of("image"), link = text_of("link");
        if (!id || !isValidId(*id)) {
            return engine::Error{where + "bad or missing 'id'"};
        }
        if (!format || !isAdFormat(*format)) {
            return engine::Error{where + "'format' must be banner, interstitial or rewarded"};
        }
        if (!title || !body || !image || !link) {
            return engine::Error{where + "'title', 'text', 'image' and 'link' must be text"};
        }
        ad.id = *id, ad.format = *format, ad.title = *title, ad.text = *body, ad.image = *image, ad.link = *link;
        if (item.contains("reward")) {
            const auto& reward = item["reward"];
            // A missing member becomes null here and so fails the type test.
            if (!reward.is_object() || !reward.value("type", nlohmann::json()).is_string() ||
                !reward.value("amount", nlohmann::json()).is_number()) {
                return engine::Error{where + "'reward' must be {\"type\": text, \"amount\": number}"};
            }
            ad.rewardType = reward["type"].get<std::string>();
            ad.rewardAmount = reward["amount"].get<double>();
        }
        for (const auto& other : ads)
            if (other.id == ad.id) {
                return engine::Error{where + "id '" + ad.id + "' used twice"};
            }
        ads.push_back(std::move(ad));
    }
    return AdCatalogue(std::move(ads));
}

const AdCreative* AdCatalogue::next(std::string_view format) const {
    std::vector<const AdCreative*> matching;
    for (const auto& ad : ads_)
        if (ad.format == format) matching.push_back(&ad);
    if (matching.empty()) return nullptr;
    // With three matches, turns 3, 4 and 5 pick indexes 0, 1 and 2. The counter is shared by all
    // formats; relaxed order is enough, as it guards no other data.
    return matching[turn_.fetch_add(1, std::memory_order_relaxed) % matching.size()];
}

const AdCreative* AdCatalogue::find(std::string_view id) const {
    for (const auto& ad : ads_)
        if (ad.id == id) return &ad;
    return nullptr;
}

std::optional<AdCatalogue::Image> AdCatalogue::image(const AdCreative& ad) const {
    namespace fs = std::filesystem;
    if (folder_.empty() || ad.image.empty()) return std::nullopt;
    const fs::path relative(ad.image);
    if (relative.is_absolute()) return std::nullopt;
    std::error_code ec;
    // Resolved through links and "..": the file must still lie in the catalogue's folder.
    const fs::path file = fs::weakly_canonical(folder_ / relative, ec);
    // The file must sit directly in the folder: "a.png" passes, "sub/a.png" and "../a.png" do not.
    // A missing file gets through weakly_canonical and is stopped by is_regular_file.
    if (ec || file.parent_path() != folder_ || !fs::is_regular_file(file, ec)) return std::nullopt;
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* type = ext == ".png" ? "image/png" : (ext == ".jpg" || ext == ".jpeg") ? "image/jpeg" : nullptr;
    if (!type) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, ec);
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > kMaxImageBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Image out{std::string(static_cast<std::size_t>(size), '\0'), type};
    // A file that shrank since it was measured fails here; one that grew is cut at the measured
    // size.
    if (!in.read(out.bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return out;
}

nlohmann::json toJson(const AdCreative& ad) {
    // The format is left out, and the reward object is written even when the entry had none.
    return {{"id", ad.id},     {"title", ad.title},
            {"text", ad.text}, {"image", ad.image},
            {"link", ad.link}, {"reward", {{"type", ad.rewardType}, {"amount", ad.rewardAmount}}}};
}

}  // namespace service
