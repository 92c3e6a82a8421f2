/*
 * Takes UI draw tests from a widget either to recorded quads or to real pixels. The first suite
 * with a display opens the window and graphics, and later suites reuse them; the pools, the
 * m_screen framebuffer and the resource directory live for one test, between SetUp and TearDown.
 * record runs a step through the foreground pool and reads back its draw objects, whereas
 * drawFrame renders into m_screen. pixel reads that framebuffer, so it needs a drawFrame first.
 */
#include "ui_draw_helpers.h"

#include <GL/glew.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <unistd.h>

#include "framework/core/clock.h"
#include "framework/core/core_hooks.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/png_fixtures.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_manager.h"
#include "framework/platform/platform.h"
#include "framework/platform/platform_window.h"

// Last: its macros clash with names in the headers above.
#include "framework/platform/x11_test_display.h"

namespace fs = std::filesystem;

namespace {

// Shared by all suites of the process: it stops a second initialization and tells SetUp whether to
// skip.
bool g_windowOpen = false;

// A quad is two triangles, six vertices of two values, hence 12 per quad. The first vertex is
// taken as the top left and the last as the bottom right, less one because Rect includes its far
// edge: (10, 20) and (42, 30) give the corners (10, 20) and (41, 29).
Rect quadRect(const VertexArray& array, size_t quad)
{
    const size_t i = quad * 12;
    return Rect(Point(static_cast<int>(array[i]), static_cast<int>(array[i + 1])), Point(static_cast<int>(array[i + 10]) - 1, static_cast<int>(array[i + 11]) - 1));
}

} // namespace

void UIDrawTest::SetUpTestSuite()
{
    if (!std::getenv("DISPLAY") || g_windowOpen)
        return;
    // Tried first, so that a display that cannot be opened is reported as a test failure and the
    // window is never initialized on it.
    const xtest::TestDisplay probe;
    if (!probe) {
        ADD_FAILURE() << "cannot open the X display " << std::getenv("DISPLAY");
        return;
    }
    g_mainDispatcher.init();
    g_window.init();
    g_windowOpen = true;
    g_graphics.init();
    // Runs at process exit: pending events go first, while graphics and window still exist, and
    // the graphics end before the window.
    std::atexit([] {
        g_mainDispatcher.poll();
        g_graphics.terminate();
        g_window.terminate();
        g_windowOpen = false;
    });
}

// The window stays open for the rest of the process: opened again after
// closing, the graphics start on a context that draws nothing.
void UIDrawTest::TearDownTestSuite()
{
    if (g_windowOpen)
        g_mainDispatcher.poll();
}

void UIDrawTest::SetUp()
{
    UITest::SetUp();
    if (!g_windowOpen)
        GTEST_SKIP() << "no X display";
    g_mainDispatcher.poll();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / fmt::format("zaret-uidraw-{}-{}", ::getpid(), info->name());
    // Files left under the same name must not be found by this test.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    g_coreHooks.fileModificationTime = [](const std::string& file) { return g_platform.getFileModificationTime(file); };
    g_resources.init("zaret-test");
    ASSERT_TRUE(g_resources.addSearchPath(m_dir.string()));

    // In microseconds, so 500 seconds; a fixed start keeps time-dependent drawing the same in each
    // run.
    g_clock.set(500'000'000);
    m_size = g_window.getSize().boundedTo(Size(320, 240));
    g_graphics.resize(m_size);
    g_drawPool.init(0);
    g_drawPool.get(DrawPoolType::FOREGROUND)->resize(m_size);
    m_screen = std::make_shared<FrameBuffer>();
    m_screen->resize(m_size);
}

void UIDrawTest::TearDown()
{
    // gtest calls TearDown even after a skip in SetUp. m_dir is still empty then and nothing below
    // was set up, but the base class was and must be undone.
    if (!m_dir.empty()) {
        g_drawPool.terminate();
        m_screen.reset();
        g_textures.clearCache();
        g_graphics.resize(Size(-1, -1));
        // The painter outlives the test, so its state must not leak into the next one.
        g_painter->resetState();
        g_painter->resetTexture();
        g_mainDispatcher.poll();
        g_resources.terminate();
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    UITest::TearDown();
}

std::vector<RecordedDraw> UIDrawTest::record(const std::function<void()>& step)
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    // An unchanged frame inside the refresh delay would not be handed over.
    pool->requestRepaint();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, step, nullptr, Rect(), Rect());
    std::vector<RecordedDraw> draws;
    for (const DrawPool::DrawObject& object : pool->getReadyObjects()) {
        if (!object.coords)
            continue;
        RecordedDraw draw;
        draw.state = object.state;
        const size_t quads = object.coords->getVertexArray().size() / 12;
        for (size_t q = 0; q < quads; ++q) {
            draw.rects.push_back(quadRect(object.coords->getVertexArray(), q));
            // A draw without texture coordinates gets no sources, so sources may be shorter than
            // rects.
            if (object.coords->getTextureCoordArray().size() >= (q + 1) * 12)
                draw.sources.push_back(quadRect(object.coords->getTextureCoordArray(), q));
        }
        draws.push_back(std::move(draw));
    }
    return draws;
}

std::vector<RecordedDraw> UIDrawTest::recordTree(const UIWidgetPtr& widget)
{
    return record([&] { widget->draw(widget->getRect(), DrawPoolType::FOREGROUND); });
}

std::vector<Rect> UIDrawTest::rectsOf(const std::vector<RecordedDraw>& draws)
{
    std::vector<Rect> rects;
    for (const RecordedDraw& draw : draws)
        rects.insert(rects.end(), draw.rects.begin(), draw.rects.end());
    return rects;
}

std::string UIDrawTest::put(const std::string& name, const std::string& contents)
{
    const fs::path path = m_dir / name;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned. Binary mode keeps image bytes unchanged.
    std::ofstream(path, std::ios::binary) << contents;
    return "/" + name;
}

std::string UIDrawTest::solidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    fixtures::StillPng png;
    png.width = static_cast<uint32_t>(width);
    png.height = static_cast<uint32_t>(height);
    png.samples = fixtures::solid(png.width, png.height, r, g, b, a);
    return fixtures::writeStill(png);
}

void UIDrawTest::drawFrame()
{
    m_screen->bind();
    g_drawPool.draw();
    m_screen->release();
}

std::array<int, 3> UIDrawTest::pixel(int x, int y) const
{
    const TexturePtr& texture = m_screen->getTexture();
    std::vector<uint8_t> texels(size_t(texture->getWidth()) * texture->getHeight() * 4);
    glBindTexture(GL_TEXTURE_2D, texture->getId());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    g_painter->resetTexture();
    // OpenGL stores the bottom row first, so y is flipped: in a texture 240 high, y 0 reads row
    // 239. Neither coordinate is checked; both must lie inside the texture.
    const uint8_t* p = &texels[(size_t(texture->getHeight() - 1 - y) * texture->getWidth() + x) * 4];
    return {p[0], p[1], p[2]};
}
