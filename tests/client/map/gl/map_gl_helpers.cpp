/*
 * Gives the map tests a small offscreen stage: draw pools and a framebuffer of at most 320 x 240.
 * Recording runs on a thread of its own, which is joined before record() returns, while drawing
 * and reading back stay on the calling thread. A test therefore calls record(), drawFrame() and
 * screen() in that order.
 */
#include "map_gl_helpers.h"

#include <thread>

#include "framework/core/config_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/platform/platform_window.h"

void MapGlTest::SetUp()
{
    GlFilesTest::SetUp();
    if (IsSkipped())
        return;
    put("config.ini", "[graphics]\nmapAtlasSize = 256\nforegroundAtlasSize = 256\n");
    g_configs.loadPublicConfig("config.ini");
    m_size = g_window.getSize().boundedTo(Size(320, 240));
    g_graphics.resize(m_size);
    g_drawPool.init(0);
    g_drawPool.get(DrawPoolType::MAP)->resize(m_size);
    m_screen = std::make_shared<FrameBuffer>();
    m_screen->resize(m_size);
}

void MapGlTest::TearDown()
{
    if (!IsSkipped()) {
        g_drawPool.terminate();
        m_screen.reset();
        g_graphics.resize(Size(-1, -1));
        g_painter->resetState();
        g_painter->resetTexture();
    }
    GlFilesTest::TearDown();
}

void MapGlTest::record(const std::function<void()>& recording) { std::thread(recording).join(); }

void MapGlTest::drawFrame()
{
    m_screen->bind();
    g_drawPool.draw();
    m_screen->release();
}

std::array<int, 3> MapGlTest::screen(int x, int y) const
{
    const std::vector<uint8_t> texels = readTexels(*m_screen->getTexture());
    // GL stores the bottom row first, while y counts from the top. In a 320 x 240 frame, (16, 16)
    // lies in row 223, at byte (223 * 320 + 16) * 4 = 285504.
    const uint8_t* p = &texels[(size_t(m_size.height() - 1 - y) * m_size.width() + x) * 4];
    g_painter->resetTexture();
    return {p[0], p[1], p[2]};
}
