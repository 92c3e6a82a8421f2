#include <GL/glew.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/ttf_loader.h"
#include "fresh_process.h"
#include "graphics_test_helpers.h"

using GraphicsStartupGl = GlTest;

namespace {

constexpr const char* ExitTest = "GraphicsStartupGl.AProgramEndingWithLiveTexturesExits";

// Made before the exit handler below is registered, so it outlives it.
std::shared_ptr<Texture> g_liveTexture;

// In that test's child: registered before graphics starts, so it runs after
// graphics marked its end at exit, and fails the child if the texture it
// releases then still reaches for GL.
const bool g_exitCheck = [] {
    if (isFreshProcessFor(ExitTest)) {
        std::atexit([] {
            gl::resetCounts();
            g_liveTexture.reset();
            if (gl::count(gl::Call::DeleteTextures) != 0)
                _exit(3);
        });
    }
    return true;
}();

} // namespace

// A benchmark ends without terminating graphics: its textures die in static
// destruction, and once hung the program probing atlases already destroyed.
TEST_F(GraphicsStartupGl, AProgramEndingWithLiveTexturesExits)
{
    if (!inFreshProcess()) {
        EXPECT_EQ(runInFreshProcess(), 0);
        return;
    }
    ASSERT_TRUE(g_graphics.isInited());
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(2, 2), 4, solidPixels(2, 2, 9, 9, 9, 255).data()));
    texture->create();
    ASSERT_NE(texture->getId(), 0u);
    g_liveTexture = std::move(texture);
    std::exit(0);
}

TEST_F(GraphicsStartupGl, InitAndTerminateInOrder)
{
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(2, 2), 4, solidPixels(2, 2, 1, 2, 3, 255).data()));
    texture->create();
    ASSERT_NE(texture->getId(), 0u);

    g_graphics.terminate();
    EXPECT_FALSE(g_graphics.isInited());
    EXPECT_EQ(g_painter, nullptr);
    EXPECT_FALSE(TTFLoader::isInited());
    EXPECT_TRUE(g_fonts.getFonts().empty());
    // After shutdown nothing is posted for GL.
    pollMain();
    gl::resetCounts();
    texture.reset();
    pollMain();
    EXPECT_EQ(gl::count(gl::Call::DeleteTextures), 0u);

    g_graphics.setMaxTextureSize(-1);
    g_graphics.init();
    EXPECT_TRUE(g_graphics.isInited());
    EXPECT_TRUE(logged("GPU " + g_graphics.getRenderer()));
    EXPECT_TRUE(logged("OpenGL " + g_graphics.getVersion()));
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    EXPECT_EQ(g_graphics.getMaxTextureSize(), max);
    EXPECT_NE(g_painter, nullptr);
    EXPECT_TRUE(TTFLoader::isInited());
}

// The window resizes on the main thread while the logic thread records a
// frame with the viewport: a reader sees one of the sizes set, whole.
TEST(GraphicsViewport, AResizeOnAnotherThreadIsSeenWhole)
{
    Graphics graphics;
    EXPECT_EQ(graphics.getViewportSize(), Size(-1, -1));
    const Size sizes[] = {Size(-5, 7), Size(1 << 30, -(1 << 30))};
    graphics.resize(sizes[0]);
    std::atomic<bool> done{false};
    std::thread resizer([&] {
        for (int i = 0; i < 20000; ++i)
            graphics.resize(sizes[i % 2]);
        done = true;
    });
    int torn = 0;
    while (!done) {
        const Size seen = graphics.getViewport();
        torn += seen != sizes[0] && seen != sizes[1];
    }
    resizer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(graphics.getViewportSize(), sizes[1]);
}
