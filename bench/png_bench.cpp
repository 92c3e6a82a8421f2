#include <benchmark/benchmark.h>

#include <png.h>

#include <sstream>

#include "framework/graphics/png_codec.h"
#include "framework/graphics/png_fixtures.h"

namespace {

std::vector<uint8_t> noise(uint32_t w, uint32_t h, uint32_t seed)
{
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Smooth runs with some noise, closer to real sprites than pure noise.
        px[i] = static_cast<uint8_t>((i / 64) + (seed >> 29));
    }
    return px;
}

const std::string& stillPng()
{
    static const std::string file = [] {
        const auto px = noise(512, 512, 1);
        std::ostringstream out;
        writePNG(out, 512, 512, 4, px.data());
        return out.str();
    }();
    return file;
}

const std::string& animatedPng()
{
    static const std::string file = [] {
        fixtures::Apng apng{.width = 128, .height = 128};
        for (uint32_t i = 0; i < 20; ++i)
            apng.frames.push_back({.width = 128, .height = 128, .delayNum = 1, .delayDen = 10, .dispose = 0,
                                   .blend = uint8_t(i % 2), .rgba = noise(128, 128, i)});
        return fixtures::writeApng(apng);
    }();
    return file;
}

void BM_ReadPngStill512(benchmark::State& state)
{
    std::istringstream in(stillPng());
    for (auto _ : state) {
        ApngData data;
        if (readPNG(in, &data) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(data.pixels.data());
    }
}
BENCHMARK(BM_ReadPngStill512);

// libpng's simplified reader on the same still image, as the yardstick.
void BM_LibpngSimplifiedStill512(benchmark::State& state)
{
    const std::string& file = stillPng();
    std::vector<uint8_t> out(512 * 512 * 4);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
            state.SkipWithError("begin failed");
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
            state.SkipWithError("finish failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibpngSimplifiedStill512);

void BM_ReadApng20Frames128(benchmark::State& state)
{
    std::istringstream in(animatedPng());
    for (auto _ : state) {
        ApngData data;
        if (readPNG(in, &data) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(data.pixels.data());
    }
}
BENCHMARK(BM_ReadApng20Frames128);

} // namespace
