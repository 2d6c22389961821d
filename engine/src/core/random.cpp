/*
 * Generates repeatable pseudo-random numbers with the PCG32 algorithm. Both range methods draw
 * from next, so equal seeds and equal calls give equal results.
 */
#include "engine/core/random.h"

namespace engine {

void Random::reseed(std::uint64_t seed) {
    seed_ = seed;
    state_ = 0;
    // The increment must be odd for the generator to reach its full period.
    inc_ = (0xda3e39cb94b95bdbULL << 1u) | 1u;
    next();
    state_ += seed;
    next();
}

std::uint32_t Random::next() {
    const std::uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + inc_;
    const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<std::uint32_t>(old >> 59u);
    // The mask turns a shift by 32, which is undefined, into 0 when rot is 0.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

std::int32_t Random::range(std::int32_t low, std::int32_t high) {
    if (high <= low) return low;
    // Widened first, as high - low can overflow 32 bits.
    const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(high) - low);
    // Rejection keeps every value equally likely.
    const std::uint32_t threshold = (0u - span) % span;
    for (;;) {
        const std::uint32_t r = next();
        if (r >= threshold) return static_cast<std::int32_t>(low + static_cast<std::int64_t>(r % span));
    }
}

float Random::range(float low, float high) {
    // 24 random bits over [0, 2^24] inclusive of both ends.
    const std::uint32_t r = next() % ((1u << 24) + 1u);
    const double unit = static_cast<double>(r) / static_cast<double>(1u << 24);
    return static_cast<float>(static_cast<double>(low) + (static_cast<double>(high) - low) * unit);
}

}  // namespace engine
