// A cached text drawn through the pool that draws straight onto the screen,
// as the map's texts are, and the screen read back: the glyphs shown must be
// those of the current text at the current rectangle, whatever was cut at
// the screen's edges the frame before.
#include <GL/glew.h>

#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/config_manager.h"
#include "framework/graphics/cached_text.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/platform/platform_window.h"
#include "graphics_test_helpers.h"

namespace {

class CachedTextScreen : public GlFilesTest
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
        g_fonts.clearFonts();
        g_drawPool.terminate();
        m_screen.reset();
        g_graphics.resize(Size(-1, -1));
        g_painter->resetState();
        g_painter->resetTexture();
        g_clock.update();
        GlFilesTest::TearDown();
    }

    // Records the draw on a thread of its own, as the logic thread does, into
    // the pool without a framebuffer, draws the frame and reads the screen.
    void showFrame(const std::function<void()>& draw)
    {
        g_clock.set(g_clock.millis() + 1000);
        ASSERT_FALSE(g_drawPool.get(DrawPoolType::FOREGROUND_MAP)->hasFrameBuffer());
        std::thread([&] { g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, draw); }).join();
        pollMain();
        m_screen->bind();
        g_painter->clear(Color::black);
        g_drawPool.draw();
        m_screen->release();
        m_texels = readTexels(*m_screen->getTexture());
        g_painter->resetTexture();
    }

    bool lit(int x, int y) const
    {
        const uint8_t* p = &m_texels[(size_t(m_size.height() - 1 - y) * m_size.width() + x) * 4];
        return p[0] > 200 && p[1] > 200 && p[2] > 200;
    }

    // The first and last lit column of a row, none when the row is dark.
    std::optional<std::pair<int, int>> litSpan(int y) const
    {
        std::optional<std::pair<int, int>> span;
        for (int x = 0; x < m_size.width(); ++x)
            if (lit(x, y))
                span = std::make_pair(span ? span->first : x, x);
        return span;
    }

    int litCount() const
    {
        int count = 0;
        for (int y = 0; y < m_size.height(); ++y)
            for (int x = 0; x < m_size.width(); ++x)
                count += lit(x, y);
        return count;
    }

    Size m_size;
    FrameBufferPtr m_screen;
    std::vector<uint8_t> m_texels;
};

} // namespace

TEST_F(CachedTextScreen, ShowsTheCurrentTextWhereverTheScreenCutItBefore)
{
    // Glyphs are solid white blocks of 8 x 10 pixels.
    put("fonts/blocks.png", solidPng(128, 140, 255, 255, 255));
    put("fonts/blocks.ksfont", "Font\n  name: blocks\n  texture: blocks.png\n  glyph-size: 8 10\n  height: 10\n  fixed-glyph-width: 8\n");
    ASSERT_TRUE(g_fonts.importFont("/fonts/blocks"));
    CachedText text;
    text.setFont(g_fonts.getFont("blocks"));
    text.setAlign(TextAlign::TopLeft);
    const int w = m_size.width();
    ASSERT_GE(w, 200);

    const std::string eight(8, 'A');
    const struct
    {
        const char* what;
        const char* text; // null keeps the text
        Rect rect;
        int viewportWidth; // 0: the whole screen
        int row;
        std::optional<std::pair<int, int>> span; // lit columns of that row
        int lit;                                 // lit pixels on the whole screen
    } steps[] = {
        {"eight glyphs", eight.c_str(), Rect(40, 40, 64, 10), 0, 45, {{40, 103}}, 640},
        // The empty rectangle was also the mark of a stale buffer: the old
        // eight glyphs came back at their old place.
        {"another text at the empty rectangle", "A", Rect(), 0, 45, std::nullopt, 0},
        {"that text shown", nullptr, Rect(40, 40, 64, 10), 0, 45, {{40, 47}}, 80},
        {"across the right edge", eight.c_str(), Rect(w - 16, 40, 64, 10), 0, 45, {{w - 16, w - 1}}, 160},
        {"moved on screen", nullptr, Rect(40, 40, 64, 10), 0, 45, {{40, 103}}, 640},
        {"across the left edge", nullptr, Rect(-40, 40, 64, 10), 0, 45, {{0, 23}}, 240},
        {"moved on screen again", nullptr, Rect(40, 40, 64, 10), 0, 45, {{40, 103}}, 640},
        {"across the top edge", nullptr, Rect(40, -5, 64, 10), 0, 2, {{40, 103}}, 320},
        {"moved down on screen", nullptr, Rect(40, 5, 64, 10), 0, 8, {{40, 103}}, 640},
        {"a narrower screen", nullptr, Rect(40, 40, 64, 10), 60, 45, {{40, 59}}, 200},
        {"the screen wide again under the same rectangle", nullptr, Rect(40, 40, 64, 10), 0, 45, {{40, 103}}, 640},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.text)
            text.setText(step.text);
        g_graphics.resize(step.viewportWidth ? Size(step.viewportWidth, m_size.height()) : m_size);
        showFrame([&] { text.draw(step.rect, Color::white); });
        EXPECT_EQ(litSpan(step.row), step.span);
        EXPECT_EQ(litCount(), step.lit);
    }
    g_graphics.resize(m_size);
}
