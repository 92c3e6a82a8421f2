#include <GL/glew.h>

#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/ttf_loader.h"
#include "graphics_test_helpers.h"

using GraphicsStartupGl = GlTest;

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
