#pragma once

#include <cstdint>
#include <functional>

namespace stdext {

// Folds v into seed; the draw states, matrices and colours of the graphics
// code are compared by hashes built with it.
constexpr uint64_t hash_combine(uint64_t seed, uint64_t v) { return seed ^ (v + 0x9E3779B9ull + (seed << 6) + (seed >> 2)); }

// 0 for both zeros, so +0.0 and -0.0 compare equal; otherwise the standard
// byte hash of the float.
inline uint64_t hash_float(float f) { return f == 0.0f ? 0 : static_cast<uint64_t>(std::hash<float>{}(f)); }

// Hash of a point. The 32-bit products wrap (done unsigned, then read as
// signed), the outer product is taken on 64 bits.
constexpr uint64_t hash_point(int32_t x, int32_t y)
{
    const auto mix = [](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) * 76963u); };
    const int64_t hx = static_cast<int32_t>(static_cast<uint32_t>(mix(x)) ^ 0x1e8537u);
    const int64_t hy = mix(y);
    return static_cast<uint64_t>(hx * 54059) ^ static_cast<uint64_t>(hy);
}

} // namespace stdext
