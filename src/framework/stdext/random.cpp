/*
 * Draws integers, floats and yes-or-no outcomes from a Mersenne Twister kept per thread. Each draw
 * reaches it through threadRandom(), which seeds it on first use, and then shapes its 32-bit
 * outputs to the range or probability asked for.
 */
#include "framework/stdext/random.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "framework/stdext/exception.h"

namespace stdext {

namespace {
// The distribution sits beside the generator because it may carry a spare value from one call to
// the next.
struct ThreadRandom
{
    std::mt19937 generator;
    std::normal_distribution<float> normal{0.5f, 0.25f};
    bool seeded = false;
};

ThreadRandom& threadRandom()
{
    static thread_local ThreadRandom state;
    if (!state.seeded) {
        std::random_device device("default");
        std::array<uint32_t, 8> seeds;
        for (auto& s : seeds)
            s = device();
        std::seed_seq sequence(seeds.begin(), seeds.end());
        state.generator.seed(sequence);
        state.seeded = true;
    }
    return state;
}
} // namespace

// The reference is to the calling thread's state, so it must not be handed to another thread.
std::mt19937& random_generator() { return threadRandom().generator; }

template<>
int random_range<int>(int a, int b)
{
    if (a > b)
        std::swap(a, b);
    auto& gen = random_generator();
    const uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(b) - a) + 1;
    if (range == (1ull << 32))
        return static_cast<int>(static_cast<uint32_t>(gen()));
    // Multiply and reject (Lemire): every value of the range equally likely.
    uint64_t m = static_cast<uint64_t>(gen()) * range;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < range) {
        // This is 2^32 % range: 4 for the six values 1 to 6. It is below range, so the division is
        // needed only when low is too.
        const uint32_t threshold = static_cast<uint32_t>((0x100000000ull - range) % range);
        while (low < threshold) {
            m = static_cast<uint64_t>(gen()) * range;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<int>(static_cast<int64_t>(a) + static_cast<int64_t>(m >> 32));
}

template<>
float random_range<float>(float a, float b)
{
    if (a > b)
        std::swap(a, b);
    float u = static_cast<float>(random_generator()()) * 0x1p-32f;
    // Rounding to float can lift the largest draws to 1; they become the greatest float below it.
    if (u >= 1.0f)
        u = 1.0f - 0x1p-24f;
    return a + (b - a) * u;
}

bool random_chance(double p)
{
    // An engine exception, so that the loaders' and the Lua glue's boundaries catch it.
    if (!(p >= 0.0 && p <= 1.0))
        throw exception("Probability must be between 0 and 1");
    auto& gen = random_generator();
    const uint64_t first = gen();
    const uint64_t second = gen();
    double u = static_cast<double>(second * 0x100000000ull + first) * 0x1p-64;
    if (u >= 1.0)
        u = std::nextafter(1.0, 0.0);
    // With u in [0, 1), p = 0 is never true and p = 1 always is.
    return p > u;
}

int random_range_normal(int a, int b)
{
    if (a > b)
        std::swap(a, b);
    auto& state = threadRandom();
    float c;
    do {
        // Redrawing instead of clamping keeps results from piling up at the two ends.
        c = state.normal(state.generator);
    } while (c < 0.0f || c > 1.0f);
    return static_cast<int>(std::lround((static_cast<double>(b) - a) * c + a));
}

} // namespace stdext
