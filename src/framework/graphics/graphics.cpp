#include "framework/graphics/graphics.h"

#include <cstdlib>
#include <mutex>

#include "framework/core/logger.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture_manager.h"

Graphics g_graphics;

namespace {

void copyString(GLenum name, std::string& field)
{
    if (const char* text = gl::getString(name))
        field = text;
}

// A program may end without terminating graphics; textures then die in
// static destruction, after the atlases and dispatchers they would post to.
// Registered after those globals were made, this runs before they go.
void endGraphicsAtExit()
{
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit([] { g_graphics.markEnded(); }); });
}

} // namespace

void Graphics::init()
{
    copyString(GL_VENDOR, m_vendor);
    copyString(GL_RENDERER, m_renderer);
    copyString(GL_VERSION, m_version);
    copyString(GL_EXTENSIONS, m_extensions);
    g_logger.info("GPU {}", m_renderer);
    g_logger.info("OpenGL {}", m_version);

    if (const GLenum error = glewInit(); error != GLEW_OK)
        g_logger.fatal("Unable to init GLEW: {}", reinterpret_cast<const char*>(glewGetErrorString(error)));

    // Drivers with only the EXT framebuffer objects: the same entry points
    // under their core names.
    if (GLEW_EXT_framebuffer_object && !GLEW_ARB_framebuffer_object) {
        glGenFramebuffers = glGenFramebuffersEXT;
        glDeleteFramebuffers = glDeleteFramebuffersEXT;
        glBindFramebuffer = glBindFramebufferEXT;
        glFramebufferTexture2D = glFramebufferTexture2DEXT;
        glCheckFramebufferStatus = glCheckFramebufferStatusEXT;
        glGenerateMipmap = glGenerateMipmapEXT;
    }

    gl::enable(GL_BLEND);
    // Image rows are packed: 1- to 3-byte pixels must not be read with the
    // default 4-byte row alignment, which would run past the pixel buffer.
    gl::pixelStorei(GL_UNPACK_ALIGNMENT, 1);

    GLint maxTextureSize = 0;
    gl::getIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    const int current = getMaxTextureSize();
    if (current == -1 || current > maxTextureSize)
        setMaxTextureSize(maxTextureSize);
    gl::getIntegerv(GL_ALPHA_BITS, &m_alphaBits);

    m_inited.store(true, std::memory_order_release);
    endGraphicsAtExit();
    // The platform window sits above graphics here: its size reaches the
    // painter through resize, and the first frame applies it.
    g_painter = std::make_unique<Painter>(getViewportSize());
    g_textures.init();
    g_fonts.init();
}

void Graphics::terminate()
{
    g_painter.reset();
    g_fonts.terminate();
    g_textures.terminate();
    m_inited.store(false, std::memory_order_release);
}
