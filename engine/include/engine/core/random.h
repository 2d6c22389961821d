// The process's one shared random generator: PCG32 (XSH RR), so a seed gives the
// same sequence on every platform and standard library.
#pragma once

#include <cstdint>

namespace engine {

class Random {
public:
    explicit Random(std::uint64_t seed = 0x853c49e6748fea9bULL) { reseed(seed); }
    void reseed(std::uint64_t seed);
    std::uint32_t next();
    // Uniform integer in [low, high); returns low when high <= low.
    std::int32_t range(std::int32_t low, std::int32_t high);
    // Uniform float in [low, high], both ends included.
    float range(float low, float high);
    std::uint64_t seed() const { return seed_; }

private:
    std::uint64_t state_ = 0, inc_ = 0, seed_ = 0;
};

}  // namespace engine
