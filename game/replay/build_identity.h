// The build identity a replay is tied to: a hash of what the run's simulation
// depends on and nothing else - the rules of the engine's run (a version
// string that changes whenever the physics or the run's code would play the
// same taps differently, and the physics step) and the scene data the run is
// built from (the scene file and the templates of the path and the figure).
// Interface pictures, sounds and texts do not enter: changing them keeps
// every replay valid.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/core/result.h"

namespace replay {

// Bump when the same taps could play differently (the run's code, the physics).
inline constexpr std::string_view kRunRules = "zigzag-run/1 step=0.02";

// The templates (in ASSETS/templates/) the run's simulation instantiates.
inline constexpr std::string_view kRunTemplates[] = {"Player",           "PlatformLeft", "PlatformRight",
                                                     "PlatformLeftDoor", "PlatformRightDoor", "Pickup",
                                                     "Finish"};

// 64-bit FNV-1a, fed piece by piece.
class Hash64 {
public:
    void add(std::string_view bytes);
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// The identity of a run on `sceneFile` with the templates of `assetDir`.
// Errors: a file that cannot be read ("build identity: /a/scene.json: cannot open").
engine::Result<std::uint64_t> buildIdentity(const std::filesystem::path& assetDir,
                                            const std::filesystem::path& sceneFile);

}  // namespace replay
