/*
 * Loads a TrueType font, records one clipped string on a second thread and draws the recorded pool
 * on the main thread into an offscreen framebuffer. The fixture sets up the font file, the pools
 * and a framebuffer that all share one size, so a pixel read back corresponds to a pool
 * coordinate. The test then counts lit pixels inside and outside the text rectangle.
 */
#include <GL/glew.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/config_manager.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/platform/platform_window.h"
#include "graphics_test_helpers.h"

namespace {

// TrueType text recorded through the draw pools on a thread of its own, as
// the logic thread does, and drawn into a framebuffer of the window's size.
class TextDrawGl : public GlFilesTest
{
protected:
    void SetUp() override
    {
        GlFilesTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before any graphics call.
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
        std::ifstream in(ZARET_BUNDLED_FONT, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        put("fonts/sans.ttf", bytes.str());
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

    Size m_size;
    FrameBufferPtr m_screen;
};

} // namespace

TEST_F(TextDrawGl, InkStaysInsideTheRectangle)
{
    ASSERT_EQ(g_fonts.loadTTFFont("/fonts/sans.ttf", 16), "sans_16");
    const BitmapFontPtr font = g_fonts.getFont("sans_16");
    const Rect box(40, 30, 60, 14); // narrower and lower than the text
    // The join ends recording before the pools are drawn, and keeps font and box alive for the
    // lambdas that capture them by reference.
    std::thread([&] {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND,
                           [&] { font->drawText("WWWWWWWWWWgjpq", box, Color::white, TextAlign::TopLeft); });
    }).join();
    pollMain();
    m_screen->bind();
    g_drawPool.draw();
    m_screen->release();

    const std::vector<uint8_t> texels = readTexels(*m_screen->getTexture());
    g_painter->resetTexture();
    int inside = 0, outside = 0;
    for (int y = 0; y < m_size.height(); ++y) {
        for (int x = 0; x < m_size.width(); ++x) {
            // Rows are read bottom-up: with a height of 240, y = 0 is row 239.
            const uint8_t* p = &texels[(size_t(m_size.height() - 1 - y) * m_size.width() + x) * 4];
            // Any nonzero colour counts as ink, so faint antialiased edges are caught too.
            if (p[0] + p[1] + p[2] == 0)
                continue;
            (box.contains(Point(x, y)) ? inside : outside)++;
        }
    }
    // Without this lower bound, a run that drew nothing would pass the check below.
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}
