// The ad layer's widgets on screen: the root component of the templates
// "AdBanner", "AdInterstitial" and "AdRewarded". A full-screen overlay counts
// down `countdownSeconds` of game time in its countdown text; its close
// button calls Close, its creative button calls Click. A rewarded ad earns
// its reward only when the countdown reached 0 before it closed.
//
// The overlay is a scene object like any other: a scene reload discards it,
// which closes the ad it shows. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"

namespace online {
namespace ads {
struct AdState;
// `text` in at most `lines` lines, broken between words, each of at most
// `lineLength` characters but the last, which takes the rest; a word longer
// than a line stands alone on one.
std::vector<std::string> wrapWords(const std::string& text, std::size_t lineLength, std::size_t lines);
}

class AdOverlay : public engine::Component {
public:
    engine::ObjectRef title;      // Text: the creative's title
    engine::ObjectRef body;       // Text: the creative's text
    // Texts the creative's text is wrapped over, after `body`, at most
    // `lineLength` characters a line (the last takes what is left): a long
    // text stays large enough to read on a narrow screen.
    std::vector<engine::ObjectRef> bodyMore;
    int lineLength = 28;
    engine::ObjectRef countdown;  // Text: time left (full-screen ads)
    // Text, rewarded ads: "Your prize: 5 diamonds", what watching to the end
    // grants (RewardedAd::setPrize, else the network's reward).
    engine::ObjectRef prize;
    engine::ObjectRef picture;    // Image: the creative's picture (kept as it is when the creative has none)

    ~AdOverlay() override;
    void update() override;
    // Close button: ends a full-screen ad (a banner cannot be closed).
    void Close();
    // The creative was tapped: counts a click and opens the ad's link.
    void Click();

    // Binds the overlay to the ad it shows (the layer calls it right after
    // creating the overlay from its template).
    void attach(std::shared_ptr<ads::AdState> state, double countdownSeconds);
    static void registerClass(engine::Registry& registry);

private:
    void writeCountdown();
    void reportClosed();
    std::shared_ptr<ads::AdState> state_;
    double left_ = 0;
    bool watched_ = false;
    bool closed_ = false;
};

}  // namespace online
