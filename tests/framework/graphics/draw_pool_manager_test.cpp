#include <GL/glew.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/config_manager.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_atlas.h"
#include "framework/graphics/texture_manager.h"
#include "framework/platform/platform_window.h"
#include "framework/graphics/gl_calls.h"
#include "graphics_test_helpers.h"

// Heap allocations of the calling thread, counted for the whole executable.
// GCC takes the free in the replaced delete for a mismatch with new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
thread_local size_t t_allocations = 0;
} // namespace

void* operator new(size_t size)
{
    ++t_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using Rgb = std::array<int, 3>;

const std::string DefaultForegroundStats =
    "fg=size=2048x2048 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0 | linear:layers=1 textures=0 free=1 inactive=0";

TexturePtr atlasTexture(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(w, h), 4, solidPixels(w, h, r, g, b, 255).data()));
    texture->allowAtlasCache();
    return texture;
}

// Records on a thread of its own, as the logic thread does, and waits for it.
void recordOnLogicThread(const std::function<void()>& recording) { std::thread(recording).join(); }

// The pools with a small map atlas (llvmpipe keeps atlas layers in memory),
// a fixed clock and a viewport of the window's size.
class DrawPoolManagerGl : public GlFilesTest
{
protected:
    void SetUp() override
    {
        GlFilesTest::SetUp();
        if (IsSkipped())
            return;
        put("config.ini", "[graphics]\nmapAtlasSize = 256\n");
        g_configs.loadPublicConfig("config.ini");
        g_clock.set(500'000'000);
        m_size = g_window.getSize().boundedTo(Size(320, 240));
        g_graphics.resize(m_size);
        g_drawPool.init(0);
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(m_size);
        g_drawPool.get(DrawPoolType::MAP)->resize(m_size);
        m_screen = std::make_shared<FrameBuffer>();
        m_screen->resize(m_size);
    }

    void TearDown() override
    {
        g_drawPool.terminate();
        m_screen.reset();
        g_graphics.resize(Size(-1, -1));
        g_painter->resetState();
        g_painter->resetTexture();
        g_clock.update();
        GlFilesTest::TearDown();
    }

    // Draws the frame into a stand-in for the window: llvmpipe mixes up the
    // channels of plain-colour draws into the window's own back buffer, so
    // what the pools put on screen is read from a framebuffer of its size.
    void drawFrame()
    {
        m_screen->bind();
        g_drawPool.draw();
        m_screen->release();
    }

    // A pixel of the last frame drawn by drawFrame, top row first.
    Rgb screen(int x, int y) const { return picture(*m_screen, x, y); }

    // A pixel of a framebuffer's picture, top row first.
    static Rgb picture(const FrameBuffer& framebuffer, int x, int y)
    {
        const std::vector<uint8_t> texels = readTexels(*framebuffer.getTexture());
        const Size size = framebuffer.getSize();
        const uint8_t* p = &texels[(size_t(size.height() - 1 - y) * size.width() + x) * 4];
        g_painter->resetTexture();
        return {p[0], p[1], p[2]};
    }

    Size m_size;
    FrameBufferPtr m_screen;
};

} // namespace

TEST_F(DrawPoolManagerGl, AtlasStatisticsAfterInit)
{
    EXPECT_EQ(g_drawPool.getStats(),
              "map=size=256x256 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0 | linear:layers=0 textures=0 free=0 inactive=0 | " +
                  DefaultForegroundStats);

    put("config.ini", "[graphics]\nmapAtlasSize = 0\nforegroundAtlasSize = 0\nmaxAtlasSize = 1024\n");
    g_configs.loadPublicConfig("config.ini");
    g_drawPool.init(0);
    // 0 is the card's maximum, and the configured maximum is never below 2048.
    EXPECT_EQ(g_drawPool.get(DrawPoolType::MAP)->getAtlas()->getWidth(), 2048);
    EXPECT_EQ(g_drawPool.get(DrawPoolType::FOREGROUND)->getAtlas()->getWidth(), 2048);
    EXPECT_EQ(g_drawPool.get(DrawPoolType::LIGHT)->getAtlas(), nullptr);
    EXPECT_EQ(g_drawPool.get(DrawPoolType::CREATURE_INFORMATION)->getAtlas(), g_drawPool.get(DrawPoolType::FOREGROUND)->getAtlas());
}

// The default configuration: the map atlas takes the card's maximum texture
// size up to maxAtlasSize 8192 (llvmpipe offers 16384).
class DrawPoolDefaultsGl : public GlTest
{
};

TEST_F(DrawPoolDefaultsGl, AtlasStatisticsWithTheDefaultConfiguration)
{
    if (g_graphics.getMaxTextureSize() < 8192 || g_configs.getMapAtlasSize() != 0 || g_configs.getMaxAtlasSize() != 8192 ||
        g_configs.getForegroundAtlasSize() != 2048)
        GTEST_SKIP() << "a card below 8192, or another configuration was read in this process";
    g_drawPool.init(0);
    EXPECT_EQ(g_drawPool.getStats(),
              "map=size=8192x8192 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0 | linear:layers=0 textures=0 free=0 inactive=0 | " +
                  DefaultForegroundStats);
    g_drawPool.terminate();
    EXPECT_EQ(g_drawPool.getStats(), "map=disabled | fg=disabled");
}

// The logic thread records the user interface; the main thread draws it.
// The first frame draws the textures themselves and places them in the
// atlas, the second draws both from one layer in one batch, the third is
// unchanged and is not handed over.
TEST_F(DrawPoolManagerGl, TexturesMoveIntoTheAtlasFromTheirSecondFrame)
{
    const TexturePtr red = atlasTexture(16, 16, 255, 0, 0);
    const TexturePtr blue = atlasTexture(16, 16, 0, 0, 255);
    const auto frame = [&] {
        // A transparent background, as the user interface has.
        g_drawPool.preDraw(
            DrawPoolType::FOREGROUND,
            [&] {
                g_drawPool.addFilledRect(Rect(10, 10, 50, 20), Color(0, 255, 0, 255));
                g_drawPool.addTexturedRect(Rect(80, 10, 16, 16), red, Rect(0, 0, 16, 16));
                g_drawPool.addTexturedRect(Rect(110, 10, 16, 16), blue, Rect(0, 0, 16, 16));
            },
            nullptr, Rect(), Rect(), Color::alpha);
    };
    DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    const TextureAtlasPtr atlas = pool->getAtlas();

    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        recordOnLogicThread(frame);
        EXPECT_EQ(pool->hasFrame(), n < 3);
        if (n == 2) {
            // Filled rect, one batch for both textures, the composition.
            ASSERT_EQ(pool->getReadyObjects().size(), 3u);
            const auto& textured = pool->getReadyObjects()[1];
            EXPECT_EQ(textured.coords->getVertexCount(), 12);
            EXPECT_EQ(textured.state.texture, nullptr);
            EXPECT_EQ(textured.state.textureId, atlas->getLayer(false, 0)->getTexture()->getId());
        }
        drawFrame();
        const FrameBuffer& ui = *pool->getFrameBuffer();
        EXPECT_EQ(picture(ui, 30, 20), (Rgb{0, 255, 0}));
        EXPECT_EQ(picture(ui, 88, 18), (Rgb{255, 0, 0}));
        EXPECT_EQ(picture(ui, 118, 18), (Rgb{0, 0, 255}));
        EXPECT_EQ(picture(ui, 100, 40), (Rgb{0, 0, 0}));
        EXPECT_EQ(screen(88, 18), (Rgb{255, 0, 0}));
        EXPECT_EQ(screen(5, 5), (Rgb{0, 0, 0}));
        ASSERT_NE(red->getAtlasRegion(1), nullptr);
        EXPECT_TRUE(red->getAtlasRegion(1)->isReadyFor(red->getId()));
    }
}

// Five pools recorded by the logic thread and drawn in type order: the
// user-interface framebuffer is composed last, over everything.
TEST_F(DrawPoolManagerGl, FivePoolsDrawInTypeOrder)
{
    const std::array<Color, 5> colors = {Color(200, 0, 0, 255), Color(0, 200, 0, 255), Color(0, 0, 200, 255),
                                         Color(200, 200, 0, 255), Color(0, 200, 200, 255)};
    const Rect shared(20, 20, 10, 10);
    const auto own = [](size_t i) { return Rect(40 + 20 * int(i), 20, 10, 10); };
    recordOnLogicThread([&] {
        for (size_t i = 0; i < colors.size(); ++i) {
            const auto type = static_cast<DrawPoolType>(i);
            const auto draws = [&, i] {
                g_drawPool.addFilledRect(shared, colors[i]);
                g_drawPool.addFilledRect(own(i), colors[i]);
            };
            if (type == DrawPoolType::MAP)
                g_drawPool.preDraw(type, draws, nullptr, Rect(0, 0, m_size.width(), m_size.height()), Rect());
            else
                g_drawPool.preDraw(type, draws);
        }
    });
    drawFrame();
    const auto expectAll = [&](const char* what) {
        EXPECT_EQ(screen(25, 25), (Rgb{0, 200, 200})) << what;
        for (size_t i = 0; i < colors.size(); ++i)
            EXPECT_EQ(screen(own(i).left() + 5, 25), (Rgb{colors[i].r(), colors[i].g(), colors[i].b()})) << what << " " << i;
    };
    expectAll("first frame");

    // Nothing new: framebuffer pools compose their last picture, the others
    // repeat their last frame.
    drawFrame();
    expectAll("repeated frame");

    // A disabled pool is neither drawn nor composed.
    g_drawPool.get(DrawPoolType::LIGHT)->setEnable(false);
    g_drawPool.get(DrawPoolType::FOREGROUND)->setEnable(false);
    drawFrame();
    EXPECT_EQ(screen(own(2).left() + 5, 25), (Rgb{0, 0, 0}));
    EXPECT_EQ(screen(25, 25), (Rgb{200, 200, 0}));
}

TEST_F(DrawPoolManagerGl, ANewViewportGivesANewProjectionOnce)
{
    g_drawPool.draw();
    EXPECT_EQ(g_drawPool.getProjection(), Painter::makeProjection(m_size));
    g_graphics.resize(Size(100, 80));
    g_drawPool.draw();
    EXPECT_EQ(g_drawPool.getProjection(), Painter::makeProjection(Size(100, 80)));
    EXPECT_EQ(g_painter->getResolution(), Size(100, 80));
    EXPECT_EQ(g_painter->getProjectionMatrix(), Painter::makeProjection(Size(100, 80)));
}

// A temporary framebuffer draws its recorded sequence off screen and puts
// the picture back with the outer state's colour.
TEST_F(DrawPoolManagerGl, TemporaryFramebuffersComposeBack)
{
    recordOnLogicThread([&] {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
            DrawPool* pool = g_drawPool.getCurrentPool();
            pool->bindFrameBuffer(Size(8, 8));
            g_drawPool.addFilledRect(Rect(0, 0, 8, 4), Color(255, 255, 255, 255));
            pool->releaseFrameBuffer(Rect(50, 50, 16, 16));
        });
    });
    drawFrame();
    const FrameBuffer& ui = *g_drawPool.get(DrawPoolType::FOREGROUND)->getFrameBuffer();
    EXPECT_EQ(picture(ui, 55, 52), (Rgb{255, 255, 255}));
    EXPECT_EQ(picture(ui, 55, 62), (Rgb{0, 0, 0}));
    EXPECT_EQ(picture(ui, 45, 52), (Rgb{0, 0, 0}));
}

TEST_F(DrawPoolManagerGl, TexturesReleasedAnywhereLeaveTheAtlas)
{
    TexturePtr red = atlasTexture(16, 16, 255, 0, 0);
    for (int n = 0; n < 2; ++n) {
        recordOnLogicThread([&] {
            g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { g_drawPool.addTexturedRect(Rect(0, 0, 16, 16), red, Rect(0, 0, 16, 16)); });
        });
        drawFrame();
    }
    const TextureAtlasPtr atlas = g_drawPool.get(DrawPoolType::FOREGROUND)->getAtlas();
    const uint32_t id = red->getId();
    ASSERT_NE(atlas->findRegion(id), nullptr);
    // The last holder is the recording thread's list and this test.
    recordOnLogicThread([&] { red.reset(); });
    recordOnLogicThread([&] { g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] { g_drawPool.addFilledRect(Rect(0, 0, 2, 2)); }); });
    drawFrame();
    recordOnLogicThread([&] { g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] { g_drawPool.addFilledRect(Rect(0, 0, 3, 3)); }); });
    pollMain();
    EXPECT_EQ(atlas->findRegion(id), nullptr);
    EXPECT_NE(atlas->getStats().find("inactive=1"), std::string::npos) << atlas->getStats();
}

// A file changed on disk while its texture is drawn from the atlas: the
// screen shows the new pixels, not the atlas's old copy.
TEST_F(DrawPoolManagerGl, LiveReloadRefreshesTheAtlasCopy)
{
    const auto file = put("live/tile.png", solidPng(16, 16, 255, 0, 0));
    const TexturePtr texture = g_textures.getTexture("/live/tile");
    ASSERT_TRUE(texture);
    // The moving fill makes every frame differ, so each is handed over.
    const auto frame = [&](int n) {
        recordOnLogicThread([&] {
            g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
                g_drawPool.addFilledRect(Rect(n * 4, 100, 2, 2), Color(0, 255, 0, 255));
                g_drawPool.addTexturedRect(Rect(80, 10, 16, 16), texture, Rect(0, 0, 16, 16));
            });
        });
        drawFrame();
    };
    frame(0);
    frame(1);
    ASSERT_NE(texture->getAtlasRegion(1), nullptr);
    ASSERT_TRUE(texture->getAtlasRegion(1)->isReadyFor(texture->getId()));
    EXPECT_EQ(screen(88, 18), (Rgb{255, 0, 0}));

    put("live/tile.png", solidPng(16, 16, 0, 0, 255));
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(100));
    g_textures.reloadChangedTextures();
    for (int n = 2; n < 4; ++n) {
        frame(n);
        EXPECT_EQ(screen(88, 18), (Rgb{0, 0, 255})) << "frame " << n;
    }
    ASSERT_NE(texture->getAtlasRegion(1), nullptr) << "back in the atlas";
    EXPECT_TRUE(texture->getAtlasRegion(1)->isReadyFor(texture->getId()));
    g_textures.clearCache();
}

// Once the batches and lists have grown to a frame's size, recording a
// frame's quads allocates nothing, whether the frame is handed over or
// discarded as unchanged.
TEST_F(DrawPoolManagerGl, SteadyRecordingAllocatesNothing)
{
    const TexturePtr texture = atlasTexture(32, 32, 40, 80, 120);
    DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    size_t addAllocations = 0;
    const auto frame = [&] {
        g_drawPool.preDraw(
            DrawPoolType::FOREGROUND,
            [&] {
                const size_t before = t_allocations;
                for (int i = 0; i < 20'000; ++i)
                    g_drawPool.addTexturedRect(Rect((i % 100) * 3, (i / 100) % 200, 32, 32), texture, Rect(0, 0, 32, 32));
                addAllocations = t_allocations - before;
            },
            nullptr, Rect(), Rect(), Color::alpha);
    };
    for (int n = 0; n < 6; ++n) {
        pool->requestRepaint();
        frame();
        // The count sees the first frame's growing batch.
        if (n == 0) {
            EXPECT_GT(addAllocations, 0u);
        }
        g_drawPool.draw();
    }
    ASSERT_TRUE(texture->getAtlasRegion(1) && texture->getAtlasRegion(1)->isReadyFor(texture->getId()));

    for (const bool repaint : {true, false, true}) {
        SCOPED_TRACE(repaint);
        if (repaint)
            pool->requestRepaint();
        frame();
        EXPECT_EQ(pool->hasFrame(), repaint);
        EXPECT_EQ(addAllocations, 0u);
        g_drawPool.draw();
    }
}

namespace {

// One frame of the interface pool: what it draws, and how far the clock
// moves before it.
struct ProbeFrame
{
    const char* name;
    int64_t advanceMicros;
    std::function<void(DrawPool&)> draw;
};

// What a frame handed over, object by object; empty when it handed over nothing.
std::vector<std::string> handedOver(const DrawPool& pool)
{
    std::vector<std::string> out;
    if (!pool.hasFrame())
        return out;
    out.emplace_back("frame");
    for (const DrawPool::DrawObject& object : pool.getReadyObjects()) {
        if (object.action) {
            out.emplace_back("action");
            continue;
        }
        const DrawPool::State& s = object.state;
        // Each run has atlas layers of its own, so texture names and the
        // hashes made of them differ between runs.
        out.push_back(std::to_string(object.coords ? object.coords->getVertexCount() : -1) + " " + (s.texture || s.textureId ? "textured" : "plain") +
                      " " + std::to_string(s.color.rgba()) + " " + std::to_string(s.opacity) + " " + std::to_string(s.clipRect.width()));
    }
    return out;
}

} // namespace

// A pool that probes unchanged frames hands over exactly what one that
// records every frame does, whatever the frames leave behind; a probed
// frame that stays unchanged records nothing.
TEST_F(DrawPoolManagerGl, ProbingUnchangedFramesHandsOverWhatRecordingDoes)
{
    const TexturePtr texture = atlasTexture(16, 16, 200, 40, 40);
    const auto quads = [texture](int x) {
        return [texture, x](DrawPool&) {
            g_drawPool.addFilledRect(Rect(x, 10, 30, 20), Color(10, 200, 10));
            g_drawPool.addFilledRect(Rect(x, 40, 30, 20), Color(10, 200, 10));
            g_drawPool.addTexturedRect(Rect(x + 40, 10, 16, 16), texture, Rect(0, 0, 16, 16));
            g_drawPool.addBoundingRect(Rect(x, 70, 50, 20), Color::white, 2);
        };
    };
    const std::vector<ProbeFrame> frames = {
        {"first", 0, quads(5)},
        {"same", 0, quads(5)},
        {"same again", 0, quads(5)},
        {"moved", 0, quads(9)},
        {"moved again, after a probe", 0, quads(13)},
        {"same as the last", 0, quads(13)},
        {"same as the last again", 0, quads(13)},
        {"refresh due", 200'000, quads(13)},
        {"same after the refresh", 0, quads(13)},
        {"same again", 0, quads(13)},
        // Moved, after a discarded frame, and leaving behind a one-shot
        // opacity, another draw order and a clip rect.
        {"unbalanced",
         0,
         [quads](DrawPool& pool) {
             quads(17)(pool);
             pool.setClipRect(Rect(0, 0, 100, 100));
             pool.setDrawOrder(SECOND);
             pool.setOpacity(0.5f, true);
         }},
        {"after the unbalanced one", 0, quads(17)},
        {"same again", 0, quads(17)},
        {"a framebuffer of its own",
         0,
         [quads](DrawPool& pool) {
             pool.bindFrameBuffer(Size(64, 64));
             quads(1)(pool);
             pool.releaseFrameBuffer(Rect(100, 100, 64, 64));
         }},
        {"the same framebuffer",
         0,
         [quads](DrawPool& pool) {
             pool.bindFrameBuffer(Size(64, 64));
             quads(1)(pool);
             pool.releaseFrameBuffer(Rect(100, 100, 64, 64));
         }},
        {"a repaint asked while drawing",
         0,
         [quads](DrawPool& pool) {
             quads(13)(pool);
             pool.repaint();
         }},
        {"plain again", 0, quads(13)},
        {"plain, same", 0, quads(13)},
        {"plain, same again", 0, quads(13)},
    };

    DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    ASSERT_TRUE(pool->probesUnchangedFrames());
    size_t probedUnchanged = 0;
    const auto run = [&](bool probes) {
        g_drawPool.init(0);
        pool = g_drawPool.get(DrawPoolType::FOREGROUND);
        pool->resize(m_size);
        pool->setProbesUnchangedFrames(probes);
        int64_t now = 500'000'000;
        g_clock.set(now);
        std::vector<std::vector<std::string>> out;
        for (const ProbeFrame& frame : frames) {
            now += frame.advanceMicros;
            g_clock.set(now);
            size_t recorded = 0;
            g_drawPool.preDraw(
                DrawPoolType::FOREGROUND,
                [&] {
                    frame.draw(*pool);
                    recorded = pool->objectCount();
                },
                nullptr, Rect(), Rect(), Color::alpha);
            const bool afterDiscarded = !out.empty() && out.back().empty();
            out.push_back(handedOver(*pool));
            if (probes && afterDiscarded && out.back().empty()) {
                EXPECT_EQ(recorded, 0u) << frame.name;
                ++probedUnchanged;
            }
            g_drawPool.draw();
        }
        return out;
    };
    const auto recording = run(false);
    const auto probing = run(true);
    ASSERT_EQ(probing.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(probing[i], recording[i]) << i << " " << frames[i].name;
    // The table reaches unchanged frames that are probed.
    EXPECT_GT(probedUnchanged, 0u);
}
