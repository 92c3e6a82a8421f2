/*
 * Times readPNG on images built in memory: a 512 x 512 still, a 20-frame animation, and 1 x 1
 * animations whose frame count doubles from 1,024 to 65,536. libpng's simplified reader decodes
 * the same still for comparison. The files are made before the timed loops, and a failed decode
 * marks the benchmark as an error instead of giving a time. The growing animations report a fitted
 * complexity, which shows whether the cost per frame rises with the number of frames.
 */
#include <benchmark/benchmark.h>

#include <png.h>
#include <zlib.h>

#include <sstream>

#include "framework/graphics/png_codec.h"
#include "framework/graphics/png_fixtures.h"

namespace {

std::vector<uint8_t> noise(uint32_t w, uint32_t h, uint32_t seed)
{
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // The base value rises by one every 64 bytes, or 16 RGBA pixels, and wraps at 256; the top 3
    // bits of the generator add 0 to 7. Byte 640 therefore lies between 10 and 17. The same seed
    // gives the same picture.
    for (size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Smooth runs with some noise, closer to real sprites than pure noise.
        px[i] = static_cast<uint8_t>((i / 64) + (seed >> 29));
    }
    return px;
}

// The file is encoded on the first call and kept for the process. Callers fetch it before their
// loop, so encoding is not timed.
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
        // The frame number seeds the noise, so frames differ, and blend alternates between 0
        // (replace) and 1 (blend over), so both ways of compositing are timed.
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
        // Zero means success.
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
        // The format is set after the begin call, which fills in the image's own format, and tells
        // the finish call what to convert to. A row stride of 0 means tightly packed rows, here
        // 2,048 bytes, which fits the buffer of 512 * 512 * 4. The finish call also frees what the
        // begin call allocated.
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

namespace {

// PNG integers are big-endian: 258 becomes the bytes 0, 0, 1, 2.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string deflated(const std::string& raw)
{
    // compressBound gives the worst case for the buffer; compress2 then overwrites size with the
    // real length, to which the string is cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// A 1x1 animation of N frames after seven ancillary chunks of 60 KB: each
// frame costs its own chunks, not a copy of the ones before the image data.
std::string framesAfterLargeChunks(uint32_t frames, const char* type = "tEXt")
{
    using fixtures::rawChunk;
    std::string file = fixtures::Signature + rawChunk("IHDR", fixtures::headerData(1, 1)) + rawChunk("acTL", be32(frames) + be32(0));
    // Each chunk carries 60,008 bytes, 420,056 in all. Copying them once a frame would move some
    // 27 GB at 65,536 frames, which the fitted curve would show.
    for (int i = 0; i < 7; ++i)
        file += rawChunk(type, "Comment" + std::string(1, '\0') + std::string(60000, 'x'));
    // fcTL: sequence, width, height, x, y, delay 1/10 s, dispose and blend 0.
    const auto fctl = [](uint32_t seq) { return rawChunk("fcTL", be32(seq) + be32(1) + be32(1) + be32(0) + be32(0) + std::string("\0\1\0\x0A\0\0", 6)); };
    // One row of one pixel: filter byte 0 and four samples. The explicit length is needed because
    // the literal starts with a zero byte and would otherwise give an empty string.
    const std::string pixel = deflated(std::string("\0\x09\x09\x09\xFF", 5));
    file += fctl(0) + rawChunk("IDAT", pixel);
    // fcTL and fdAT chunks share one sequence count, while IDAT has no number. Frame 0 uses 0,
    // frame 1 uses 1 and 2, frame 2 uses 3 and 4.
    for (uint32_t i = 1; i < frames; ++i)
        file += fctl(2 * i - 1) + rawChunk("fdAT", be32(2 * i) + pixel);
    return file + rawChunk("IEND", "");
}

} // namespace

static void BM_ReadApngFramesAfterLargeChunks(benchmark::State& state)
{
    const std::string file = framesAfterLargeChunks(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        std::istringstream in(file);
        ApngData data;
        if (readPNG(in, &data) != 0)
            state.SkipWithError("did not decode");
        benchmark::DoNotOptimize(data.pixels.data());
    }
    state.SetComplexityN(state.range(0));
}
// Doubling from 1,024 to 65,536 gives seven sizes, enough to fit a curve.
BENCHMARK(BM_ReadApngFramesAfterLargeChunks)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// The same with the seven chunks being transparency chunks, which are
// ancillary too (and not valid at this size): read once, not once a frame.
static void BM_ReadApngFramesAfterLargeTransparencyChunks(benchmark::State& state)
{
    const std::string file = framesAfterLargeChunks(static_cast<uint32_t>(state.range(0)), "tRNS");
    for (auto _ : state) {
        std::istringstream in(file);
        ApngData data;
        if (readPNG(in, &data) != 0)
            state.SkipWithError("did not decode");
        benchmark::DoNotOptimize(data.pixels.data());
    }
    state.SetComplexityN(state.range(0));
}
// The range matches the text chunk benchmark, so the two curves can be laid side by side.
BENCHMARK(BM_ReadApngFramesAfterLargeTransparencyChunks)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
