/*
 * Times two parts of the drawing code against plain references: a frame of quads through the draw
 * pool against one hand-made GL batch, and the texture atlas's placement against a linear scan. A
 * session opened on first use holds the window, the pools and one small texture, and has to exist
 * before a benchmark touches the graphics globals. Both drawing paths take their rectangles from
 * one function, and both placements take their sizes from one seeded generator, so each pair does
 * the same work.
 */
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_atlas.h"
#include "framework/graphics/texture_manager.h"
#include "support/bench_window.h"
#include "support/bench_work_dir.h"

namespace {

constexpr int QuadCount = 10'000;
constexpr int QuadSide = 32;

// The window, graphics and the pools, opened once for the program. The map
// atlas is kept small: llvmpipe holds atlas layers in memory.
struct GlSession
{
    // The first member, so it is set up before the constructor body opens the window and is
    // destroyed after the texture.
    benchsupport::WorkDir dir{"bench_draw_pool", 256};

    GlSession()
    {
        size = benchsupport::openWindow();
        g_graphics.resize(size);
        g_drawPool.init(0);
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(size);

        // Four bytes a pixel, 4096 in all. The values wrap at 256, which gives a fixed pattern.
        std::vector<uint8_t> pixels(size_t(QuadSide) * QuadSide * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 7);
        texture = std::make_shared<Texture>(std::make_shared<Image>(Size(QuadSide, QuadSide), 4, pixels.data()));
        texture->allowAtlasCache();
    }

    Size size;
    TexturePtr texture;
};

// The session is opened by the first call, so a benchmark that needs only the GL context still has
// to call this.
GlSession& session()
{
    static GlSession instance;
    return instance;
}

// Spreads the quads in a fixed pattern that keeps them inside the window. With a width of 800, x
// wraps at 768, so i = 21 gives 777 % 768 = 9. The lower bound of 1 keeps the modulus from being
// zero in a window no larger than a quad.
Rect quadRect(int i, const Size& size)
{
    const int x = (i * 37) % std::max(1, size.width() - QuadSide);
    const int y = (i * 53) % std::max(1, size.height() - QuadSide);
    return Rect(x, y, QuadSide, QuadSide);
}

void recordQuads(const TexturePtr& texture, const Size& size, int count)
{
    for (int i = 0; i < count; ++i)
        g_drawPool.addTexturedRect(quadRect(i, size), texture, Rect(0, 0, QuadSide, QuadSide));
}

// One user-interface frame: record, hand over (forced, as a changed frame
// would be), draw the pools and compose.
void drawPoolFrame(GlSession& s)
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    pool->requestRepaint();
    g_drawPool.preDraw(
        DrawPoolType::FOREGROUND, [&] { recordQuads(s.texture, s.size, QuadCount); }, nullptr, Rect(), Rect(), Color::alpha);
    g_drawPool.draw();
    // Waits until GL has finished, so the time covers the rendering and not just the handing over
    // of commands.
    glFinish();
}

void BM_DrawPoolFrame10k(benchmark::State& state)
{
    GlSession& s = session();
    // The texture is uploaded by the first frame and drawn from the atlas
    // from the second.
    for (int n = 0; n < 3; ++n)
        drawPoolFrame(s);
    for (auto _ : state)
        drawPoolFrame(s);
    state.SetItemsProcessed(int64_t(state.iterations()) * QuadCount);
}
BENCHMARK(BM_DrawPoolFrame10k)->Unit(benchmark::kMillisecond);

// The floor: the same quads built in plain arrays and drawn with one
// glDrawArrays, with the painter's textured program, the same texture and
// viewport.
void BM_HandGlBatch10k(benchmark::State& state)
{
    GlSession& s = session();
    const PainterShaderProgramPtr program = PainterShaderProgram::makeStandard(PainterShaderProgram::Standard::Textured);
    g_painter->resetState();
    g_painter->setTexture(s.texture.get());
    const Matrix3* textureMatrix = g_textures.getById(s.texture->getTextureMatrixId());
    std::vector<float> vertices, texCoords;
    // Six vertices of two floats for each quad. Clearing keeps the capacity, so the loop does not
    // allocate.
    vertices.reserve(size_t(QuadCount) * 12);
    texCoords.reserve(size_t(QuadCount) * 12);
    for (auto _ : state) {
        vertices.clear();
        texCoords.clear();
        for (int i = 0; i < QuadCount; ++i) {
            const Rect r = quadRect(i, s.size);
            // right() and bottom() name the last pixel inside the rectangle, so one is added to
            // reach the edge: a quad at x = 0 ends at 31 and its edge is 32.
            const float l = float(r.left()), t = float(r.top()), rt = float(r.right() + 1), b = float(r.bottom() + 1);
            const float side = float(QuadSide);
            // Two triangles: top left, top right, bottom left, then bottom left, top right, bottom
            // right. The texture coordinates below follow the same corner order, in pixels from 0
            // to 32.
            for (const float v : {l, t, rt, t, l, b, l, b, rt, t, rt, b})
                vertices.push_back(v);
            for (const float v : {0.0f, 0.0f, side, 0.0f, 0.0f, side, 0.0f, side, side, 0.0f, side, side})
                texCoords.push_back(v);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, s.size.width(), s.size.height());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        program->bind();
        program->setTransformMatrix(Matrix3::identity());
        program->setProjectionMatrix(Painter::makeProjection(s.size));
        program->setOpacity(1.0f);
        program->setColor(Color::white);
        program->setTextureMatrix(textureMatrix);
        glBindTexture(GL_TEXTURE_2D, s.texture->getId());
        // These point into the vectors, without a buffer object, and GL reads them at the draw
        // call. The vectors must not change between here and glDrawArrays.
        glVertexAttribPointer(PainterShaderProgram::TexCoordAttribute, 2, GL_FLOAT, GL_FALSE, 0, texCoords.data());
        glVertexAttribPointer(PainterShaderProgram::VertexAttribute, 2, GL_FLOAT, GL_FALSE, 0, vertices.data());
        glDrawArrays(GL_TRIANGLES, 0, QuadCount * 6);
        glFinish();
    }
    // The painter's caches no longer match GL.
    PainterShaderProgram::release();
    g_painter->refreshState();
    state.SetItemsProcessed(int64_t(state.iterations()) * QuadCount);
}
BENCHMARK(BM_HandGlBatch10k)->Unit(benchmark::kMillisecond);

// Recording alone: 20,000 quads of one atlas texture, in the time per add.
void BM_Record20k(benchmark::State& state)
{
    GlSession& s = session();
    // Two frames first, so that the texture is already in the atlas when the recording is timed.
    drawPoolFrame(s);
    drawPoolFrame(s);
    DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    for (auto _ : state) {
        pool->requestRepaint();
        // Nothing is drawn inside the loop, so the time is that of recording and handing over. The
        // 20'000 here and in the item count below belong together.
        g_drawPool.preDraw(
            DrawPoolType::FOREGROUND, [&] { recordQuads(s.texture, s.size, 20'000); }, nullptr, Rect(), Rect(), Color::alpha);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 20'000);
}
BENCHMARK(BM_Record20k)->Unit(benchmark::kMicrosecond);

// Atlas placement of 5,000 nearest textures of random sizes 8..128 into
// 2048 layers, made beforehand so that no layer is created while timed.
constexpr int AtlasSide = 2048;
constexpr int PlacedCount = 5'000;
constexpr int PreparedLayers = 10;

// The fixed seed gives both placement benchmarks the same sizes in the same order. The bounds 8
// and 128 are included.
std::vector<Size> randomSizes()
{
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> side(8, 128);
    std::vector<Size> sizes(PlacedCount);
    for (Size& size : sizes)
        size = Size(side(random), side(random));
    return sizes;
}

void BM_AtlasPlace5k(benchmark::State& state)
{
    // Called for its effect alone: the atlas needs the GL context.
    session();
    const std::vector<Size> sizes = randomSizes();
    for (auto _ : state) {
        state.PauseTiming();
        auto atlas = std::make_unique<TextureAtlas>(7, AtlasSide, false);
        // Starts at 1 because the atlas's first layer counts towards the ten.
        for (int n = 1; n < PreparedLayers; ++n)
            atlas->createNewLayer(false);
        state.ResumeTiming();
        for (int i = 0; i < PlacedCount; ++i)
            benchmark::DoNotOptimize(atlas->placeRegion(uint32_t(i + 1), sizes[size_t(i)], false, 0));
        state.PauseTiming();
        // A layer created during the placement would have its creation in the time, so such a run
        // is reported as an error.
        if (atlas->getLayerCount(false) > size_t(PreparedLayers))
            state.SkipWithError("the placement needed more layers than were prepared");
        // Destroyed while the clock is stopped, so freeing the layers is not timed.
        atlas.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PlacedCount);
}
BENCHMARK(BM_AtlasPlace5k)->Unit(benchmark::kMicrosecond)->Iterations(30);

// The reference: a linear first-fit scan over one list of free rectangles,
// split the same way, with the same prepared layers.
struct ReferenceRect
{
    int x, y, width, height, layer;
};

void BM_AtlasFirstFitReference5k(benchmark::State& state)
{
    const std::vector<Size> sizes = randomSizes();
    std::vector<ReferenceRect> free;
    for (auto _ : state) {
        free.clear();
        // The index of the last layer in use, 9 at the start, so the first extra layer becomes 10.
        int layers = PreparedLayers - 1;
        for (int layer = 0; layer < PreparedLayers; ++layer)
            free.push_back({0, 0, AtlasSide, AtlasSide, layer});
        for (const Size& size : sizes) {
            const int w = size.width(), h = size.height();
            // Takes the first rectangle that is large enough, in list order, not the tightest one.
            auto it = std::find_if(free.begin(), free.end(), [&](const ReferenceRect& r) { return r.width >= w && r.height >= h; });
            if (it == free.end()) {
                free.push_back({0, 0, AtlasSide, AtlasSide, ++layers});
                // push_back may move the storage, so the iterator is taken again. A fresh layer
                // fits any of the sizes, as they stay within 128.
                it = free.end() - 1;
            }
            // A copy, because the erase below invalidates the iterator and shifts the later
            // elements.
            const ReferenceRect f = *it;
            free.erase(it);
            // The region takes the top left corner and leaves a strip to its right, one below it
            // and the remaining corner. Placing 100x50 in an empty layer leaves 1948x50 at (100,
            // 0), 100x1998 at (0, 50) and 1948x1998 at (100, 50). Pieces without area, as after an
            // exact fit, are dropped.
            for (const ReferenceRect& rest : {ReferenceRect{f.x + w, f.y, f.width - w, h, f.layer}, ReferenceRect{f.x, f.y + h, w, f.height - h, f.layer},
                                              ReferenceRect{f.x + w, f.y + h, f.width - w, f.height - h, f.layer}})
                if (rest.width > 0 && rest.height > 0)
                    free.push_back(rest);
            benchmark::DoNotOptimize(f);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PlacedCount);
}
BENCHMARK(BM_AtlasFirstFitReference5k)->Unit(benchmark::kMicrosecond);

} // namespace
