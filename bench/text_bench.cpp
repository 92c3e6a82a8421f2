/*
 * Measures text wrapping, glyph placement and particle steps, setting the wrapper and the particle
 * system each beside a plain implementation of the same work. The wrap benchmarks share one
 * synthetic font and one generated text, and both first check that the two wrappers give the same
 * output. The particle benchmarks start from the same positions, speeds and sizes, so their times
 * can be compared.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/clock.h"
#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/particle.h"
#include "framework/graphics/particle_system.h"
#include "framework/graphics/texture.h"

namespace {

// Printable glyphs 3 to 7 units wide, no spacing.
BitmapFontPtr benchFont()
{
    auto font = std::make_shared<BitmapFont>("bench");
    font->setGlyphHeight(12);
    font->setGlyphSpacing(Size(0, 0));
    font->setTexture(std::make_shared<Texture>());
    for (int c = 32; c < 256; ++c) {
        // Widths follow from the character code: 'a' is 97, and 3 + 97 % 5 gives 5. A space also
        // comes out 5 wide.
        const int w = 3 + c % 5;
        font->glyphsSize()[c] = Size(w, 12);
        font->glyphsAdvance()[c] = w;
        // Each glyph gets its own cell 8 units wide, and as the widest is 7, no two overlap.
        font->glyphsTextureCoords()[c] = Rect(c * 8, 0, w, 12);
    }
    return font;
}

// Builds the same text on each call, exactly `bytes` long. The size must be above 0, since back()
// needs a character to look at.
std::string paragraph(size_t bytes)
{
    static const char* const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                                        "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore"};
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) {
        // 7 and 15 share no factor, so all 15 words are used before the order repeats: lorem,
        // elit, labore, adipiscing, ut and so on.
        text += words[(i * 7) % std::size(words)];
        text += ' ';
    }
    // The cut can fall inside a word or just after one; in the second case the trailing space
    // becomes a letter, so the text ends in a word.
    text.resize(bytes);
    if (text.back() == ' ')
        text.back() = 'x';
    return text;
}

constexpr int MaxWidth = 240;

// A plain greedy wrapper: a word goes to the next line when it and the space
// after it do not fit; the space stays at the end of the line.
std::string naiveWrap(const BitmapFont& font, const std::string& text, int maxWidth)
{
    const auto& advance = font.getGlyphsAdvance();
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    int lineWidth = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        int wordWidth = 0;
        for (size_t k = i; k < end; ++k)
            wordWidth += advance[static_cast<uint8_t>(text[k])];
        // The space after a word counts towards the fit, except for the last word, which has none.
        // "sit" is 10 wide and needs 15 with its space: it still fits on a line at 225 of 240, but
        // not at 226.
        const int need = wordWidth + (last ? 0 : advance[' ']);
        // The check for a line already begun keeps a word wider than the limit from getting an
        // empty line before it; such a word is left whole.
        if (lineWidth > 0 && lineWidth + need > maxWidth) {
            out.push_back('\n');
            lineWidth = 0;
        }
        out.append(text, i, end - i);
        lineWidth += wordWidth;
        if (!last) {
            out.push_back(' ');
            lineWidth += advance[' '];
        }
        // Steps over the space. After the last word this passes the end of the text and stops the
        // loop.
        i = end + 1;
    }
    return out;
}

void checkWrapsAgree()
{
    // The static makes the comparison run once for the program, whichever wrap benchmark comes
    // first. It throws on a mismatch, so no times are reported for wrappers that do different
    // work.
    static const bool checked = [] {
        const BitmapFontPtr font = benchFont();
        const std::string text = paragraph(4096);
        if (font->wrapText(text, MaxWidth) != naiveWrap(*font, text, MaxWidth))
            throw std::runtime_error("wrapText and the greedy wrapper disagree");
        return true;
    }();
    (void)checked;
}

void BM_WrapText4K(benchmark::State& state)
{
    checkWrapsAgree();
    const BitmapFontPtr font = benchFont();
    const std::string text = paragraph(4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(font->wrapText(text, MaxWidth));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_WrapText4K);

void BM_NaiveWrap4K(benchmark::State& state)
{
    checkWrapsAgree();
    const BitmapFontPtr font = benchFont();
    const std::string text = paragraph(4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(naiveWrap(*font, text, MaxWidth));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_NaiveWrap4K);

void BM_CalculateGlyphsPositions1K(benchmark::State& state)
{
    const BitmapFontPtr font = benchFont();
    std::string text = paragraph(1024);
    // Puts 12 line breaks into the 1024 bytes, giving 13 lines to be centred separately.
    for (size_t i = 80; i < text.size(); i += 80)
        text[i] = '\n';
    // Declared outside the loop so that the vector's storage can be reused from one iteration to
    // the next.
    std::vector<Point> positions;
    Size box;
    for (auto _ : state) {
        font->calculateGlyphsPositions(text, TextAlign::HorizontalCenter, positions, &box);
        benchmark::DoNotOptimize(positions.data());
    }
    // Seconds per byte, shown as ns per byte beside the time.
    state.counters["per_byte"] = benchmark::Counter(double(text.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_CalculateGlyphsPositions1K);

constexpr int ParticleCount = 10'000;

// One 0.0166 s step of a system of 10,000 still-living particles.
void BM_ParticleStep10K(benchmark::State& state)
{
    g_clock.set(1'000'000);
    auto system = std::make_shared<ParticleSystem>();
    for (int i = 0; i < ParticleCount; ++i)
        system->addParticle(std::make_shared<Particle>(PointF(float(i % 100), float(i / 100)), PointF(10, 20),
                                                       PointF(1, -2), Size(8, 8), Size(16, 16), 1e9f, -1.0f,
                                                       std::vector<Color>{Color::white}, std::vector<float>{0}, 0,
                                                       nullptr, nullptr));
    for (auto _ : state) {
        // Far enough past the last step for exactly one more.
        g_clock.set(std::llround((double(system->getLastUpdateTime()) + 0.025) * 1e6));
        system->update();
    }
    // Dead particles would make the later steps cheaper, so a changed count voids the result.
    if (system->getParticles().size() != size_t(ParticleCount))
        state.SkipWithError("particles died");
}
BENCHMARK(BM_ParticleStep10K);

// The same integration over plain arrays.
void BM_PlainSoaStep10K(benchmark::State& state)
{
    std::vector<float> px(ParticleCount), py(ParticleCount), vx(ParticleCount, 10), vy(ParticleCount, 20),
        ax(ParticleCount, 1), ay(ParticleCount, -2), elapsed(ParticleCount, 0), duration(ParticleCount, 1e9f);
    std::vector<int> w(ParticleCount), h(ParticleCount), left(ParticleCount), top(ParticleCount);
    std::vector<uint32_t> color(ParticleCount);
    for (int i = 0; i < ParticleCount; ++i) {
        px[i] = float(i % 100);
        py[i] = float(i / 100);
    }
    const float t = ParticleSystem::StepSeconds;
    for (auto _ : state) {
        for (int i = 0; i < ParticleCount; ++i) {
            if (elapsed[i] >= duration[i])
                continue;
            color[i] = 0xffffffffu;
            // 8 / 1e9 truncates to a rate of 0, so the size stays at 8 x 8 and the corner lies 4
            // before the position on both axes.
            const int rate = int(float(16 - 8) / duration[i]);
            w[i] = 8 + int(float(rate) * elapsed[i]);
            h[i] = 8 + int(float(rate) * elapsed[i]);
            // The position moves by the old speed before the speed changes: the first step adds 10
            // * 0.0166 = 0.166 to x. A positive vy lowers y.
            px[i] += vx[i] * t;
            py[i] -= vy[i] * t;
            vx[i] += ax[i] * t;
            vy[i] += ay[i] * t;
            elapsed[i] += t;
            left[i] = int(px[i]) - w[i] / 2;
            top[i] = int(py[i]) - h[i] / 2;
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(top.data());
        // Makes the compiler treat the memory behind the two pointers above as read, so the corner
        // positions have to be stored in each iteration.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainSoaStep10K);

} // namespace
