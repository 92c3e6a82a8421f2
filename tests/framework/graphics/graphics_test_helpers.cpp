#include "graphics_test_helpers.h"

#include <GL/glew.h>

#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "framework/core/core_hooks.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/png_fixtures.h"
#include "framework/platform/platform.h"
#include "framework/platform/platform_window.h"
#include "log_since.h"

// Last: its macros clash with names in the headers above.
#include "framework/platform/x11_test_display.h"

namespace fs = std::filesystem;

namespace {

// Work for the main thread is posted to g_mainDispatcher, as the
// application does once it has given the dispatchers their slots.
struct DispatcherEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        g_dispatcher.init();
        g_mainDispatcher.init();
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DispatcherEnvironment);

bool g_windowOpen = false;

} // namespace

// The window opens once for the process: opened again after closing, its
// new context draws nothing. The graphics start afresh for every suite.
void GlTest::SetUpTestSuite()
{
    if (!std::getenv("DISPLAY"))
        return;
    if (!g_windowOpen) {
        // Held while the window connects: the virtual server resets when its
        // last client leaves, and opening the window then would end the process.
        const xtest::TestDisplay probe;
        if (!probe) {
            ADD_FAILURE() << "cannot open the X display " << std::getenv("DISPLAY");
            return;
        }
        g_window.init();
        g_windowOpen = true;
        std::atexit([] { g_window.terminate(); });
    }
    g_graphics.init();
}

void GlTest::TearDownTestSuite()
{
    if (!g_windowOpen)
        return;
    g_mainDispatcher.poll();
    g_graphics.terminate();
}

void GlTest::SetUp()
{
    if (!g_windowOpen)
        GTEST_SKIP() << "no X display";
    pollMain();
    gl::resetCounts();
    m_logMark = logMark();
}

std::vector<std::string> GlTest::logLines() const { return logSince(m_logMark); }

bool GlTest::logged(const std::string& text) const
{
    for (const std::string& line : logLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void GlTest::pollMain() { g_mainDispatcher.poll(); }

void GlFilesTest::SetUp()
{
    GlTest::SetUp();
    if (IsSkipped())
        return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / fmt::format("zaret-gfx-{}-{}-{}", ::getpid(), info->test_suite_name(), info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // File times come from the platform, as the program wires them.
    g_coreHooks.fileModificationTime = [](const std::string& file) { return g_platform.getFileModificationTime(file); };
    g_resources.init("zaret-test");
    ASSERT_TRUE(g_resources.addSearchPath(m_dir.string()));
}

void GlFilesTest::TearDown()
{
    if (m_dir.empty())
        return;
    g_resources.terminate();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

fs::path GlFilesTest::put(const std::string& relative, const std::string& contents)
{
    const fs::path path = m_dir / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

std::vector<uint8_t> readTexels(const Texture& texture)
{
    std::vector<uint8_t> texels(size_t(std::max(texture.getWidth(), 0)) * std::max(texture.getHeight(), 0) * 4);
    if (texture.getId() == 0 || texels.empty())
        return texels;
    glBindTexture(GL_TEXTURE_2D, texture.getId());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

std::vector<uint8_t> solidPixels(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return fixtures::solid(static_cast<uint32_t>(width), static_cast<uint32_t>(height), r, g, b, a);
}

std::string solidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    fixtures::StillPng png;
    png.width = static_cast<uint32_t>(width);
    png.height = static_cast<uint32_t>(height);
    png.samples = solidPixels(width, height, r, g, b, a);
    return fixtures::writeStill(png);
}
