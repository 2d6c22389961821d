// The ad formats' names and the network's configuration file (--ads FILE).
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "online/ad_network.h"

namespace online::ads {

using engine::Error;
using engine::Result;

namespace {

using nlohmann::json;

// Starts from a default FormatBehaviour, so a field the object leaves out keeps its default. A
// known key with a value of the wrong type falls through to the same error as an unknown key, and
// the first such field rejects the whole object. `at` is the prefix that tells the user where the
// error lies.
Result<FormatBehaviour> readBehaviour(const json& j, const std::string& at) {
    FormatBehaviour b;
    if (!j.is_object()) return Error{at + ": expected an object"};
    for (auto& [key, value] : j.items()) {
        if (key == "loadError" && value.is_string())
            b.loadError = value.get<std::string>();
        else if (key == "openError" && value.is_string())
            b.openError = value.get<std::string>();
        else if (key == "canShow" && value.is_boolean())
            b.canShow = value.get<bool>();
        else if (key == "paid" && value.is_object() && value.contains("amount") &&
                 value["amount"].is_number_integer() && value.contains("currency") && value["currency"].is_string() &&
                 value.size() == 2) {
            // The size test above admits exactly these two members: {"amount": 5, "currency":
            // "USD", "x": 1} is refused, and so is an amount of 1.5.
            b.paidAmount = value["amount"].get<std::int64_t>();
            b.paidCurrency = value["currency"].get<std::string>();
        } else {
            return Error{at + ": bad or unknown field '" + key + "'"};
        }
    }
    return b;
}

}  // namespace

const char* formatName(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            return "banner";
        case AdFormat::Interstitial:
            return "interstitial";
        case AdFormat::Rewarded:
            return "rewarded";
    }
    // Reached only by a value outside the listed formats.
    return "";
}

std::string ResponseInfo::text() const {
    return "{ AdId: " + adId + ", AdUnit: " + unitId + ", Format: " + format + " }";
}

Result<AdConfig> readAdConfig(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error{file + ": cannot read the file"};
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, malformed text yields a discarded value, which the next line
    // turns into an error result.
    const json j = json::parse(text.str(), nullptr, false);
    if (j.is_discarded()) return Error{file + ": not valid JSON"};
    if (!j.is_object()) return Error{file + ": expected an object"};
    AdConfig config;
    for (auto& [key, value] : j.items()) {
        // Both bounds are inclusive. A latency of 61 matches no branch and ends in the error at
        // the bottom of the chain.
        if (key == "latency" && value.is_number() && value.get<double>() >= 0 && value.get<double>() <= 60) {
            config.latencySeconds = value.get<double>();
        } else if (key == "countdown" && value.is_number() && value.get<double>() >= 0 && value.get<double>() <= 600) {
            config.countdownSeconds = value.get<double>();
        } else if (key == "banner" || key == "interstitial" || key == "rewarded") {
            const AdFormat f = key == "banner"         ? AdFormat::Banner
                               : key == "interstitial" ? AdFormat::Interstitial
                                                       : AdFormat::Rewarded;
            // The prefix grows with the nesting, so an error reads like "FILE: banner: bad or
            // unknown field 'x'".
            Result<FormatBehaviour> behaviour = readBehaviour(value, file + ": " + key);
            if (!behaviour) return Error{behaviour.error()};
            // Replaces the format's entry as a whole instead of merging into it.
            config.formats[f] = std::move(*behaviour);
        } else {
            return Error{file + ": bad or unknown field '" + key + "'"};
        }
    }
    return config;
}

}  // namespace online::ads
