// The time a player has to tap for the nearest branch after a wall: for the
// seeds whose first branch is the nearest possible one, prints when the tap
// window opens and closes (seconds after the wall sound) and the median of each.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "support/tap_window.h"

int main() {
    const auto dir = std::filesystem::temp_directory_path() / ("zigzag_feel_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<double> opens, closes;
    for (std::uint64_t seed = 1; seed <= 60 && opens.size() < 8; ++seed) {
        const auto w = test_support::measureTapWindow(dir, seed);
        if (!w) continue;
        std::printf("seed %3llu: a tap reaches the nearest branch from %.3f s to %.3f s after the wall sound\n",
                    static_cast<unsigned long long>(w->seed), w->opens, w->closes);
        opens.push_back(w->opens);
        closes.push_back(w->closes);
    }
    std::filesystem::remove_all(dir);
    if (opens.empty()) {
        std::printf("no seed with the nearest branch\n");
        return 1;
    }
    std::sort(opens.begin(), opens.end());
    std::sort(closes.begin(), closes.end());
    std::printf("median window: %.3f s to %.3f s after the wall sound (%zu runs)\n", opens[opens.size() / 2],
                closes[closes.size() / 2], opens.size());
    return 0;
}
