/*
 * Renders into a texture and later draws that texture back as a quad. resize makes the texture and
 * attaches it, bind redirects the painter to it and release hands the painter back, prepare lays
 * out the quad and draw paints it. The static bound name mirrors GL's binding, so that nested
 * framebuffers can return to the one outside them without asking the driver. Pixel reads use the
 * internal bind pair, which leaves the painter alone.
 */
#include "framework/graphics/frame_buffer.h"

#include <array>
#include <vector>

#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"

// Zero is the window's own framebuffer, the target before any bind.
uint32_t FrameBuffer::s_boundFbo = 0;

namespace {

// 256 bytes, which is 64 four-byte floats; a quad of two triangles needs 12.
constexpr size_t FrameReservedFloats = 256 / sizeof(float);

} // namespace

FrameBuffer::FrameBuffer()
{
    m_coordsBuffer.getVertexArray().reserve(FrameReservedFloats);
    m_coordsBuffer.getTextureCoordArray().reserve(FrameReservedFloats);
    m_screenCoordsBuffer.getVertexArray().reserve(FrameReservedFloats);
    m_screenCoordsBuffer.getTextureCoordArray().reserve(FrameReservedFloats);
    m_fbo = gl::genFramebuffer();
    // The name is also 0 when the constructor runs off the main thread, because the GL layer
    // refuses the call.
    if (m_fbo == 0)
        g_logger.warning("Unable to create framebuffer object");
}

FrameBuffer::~FrameBuffer()
{
    // The event copies the name, since this object is gone by the time it runs.
    if (m_fbo != 0 && g_graphics.isInited())
        g_mainDispatcher.addEvent([fbo = m_fbo] { gl::deleteFramebuffer(fbo); });
}

bool FrameBuffer::resize(const Size& size)
{
    // An unchanged size keeps the texture and its contents. A new setSmooth value therefore takes
    // effect only at the next change of size.
    if (m_texture && m_texture->getSize() == size)
        return false;

    m_texture = std::make_shared<Texture>(size);
    m_texture->setSmooth(m_smooth);
    // GL stores the bottom row first, so the texture is marked as upside down.
    m_texture->setUpsideDown(true);
    m_projectionMatrix = Painter::makeProjection(size);

    const float w = static_cast<float>(size.width()), h = static_cast<float>(size.height());
    VertexArray& screen = m_screenCoordsBuffer.getVertexArray();
    screen.clear();
    // Six corners that work as a strip too: the repeated (0, h) makes the two middle triangles
    // flat, which leaves the two halves of the rectangle.
    screen.addVertex(0, 0), screen.addVertex(w, 0), screen.addVertex(0, h);
    screen.addVertex(0, h), screen.addVertex(w, 0), screen.addVertex(w, h);

    // The attachment goes to whichever framebuffer is bound, so this one must be bound first.
    internalBind();
    gl::framebufferTexture2D(m_texture->getId());
    if (gl::checkFramebufferStatus() != GL_FRAMEBUFFER_COMPLETE)
        g_logger.warning("Unable to setup framebuffer object");
    internalRelease();
    return true;
}

Size FrameBuffer::getSize() const { return m_texture ? m_texture->getSize() : Size(-1, -1); }

void FrameBuffer::internalBind()
{
    gl::bindFramebuffer(m_fbo);
    // There is one saved name per object, so each bind needs its release before the same object is
    // bound again. Different ones nest: with 3 bound over 0 and then 5 over 3, releasing 5 gives 3
    // and releasing 3 gives 0.
    m_prevBoundFbo = s_boundFbo;
    s_boundFbo = m_fbo;
}

void FrameBuffer::internalRelease()
{
    gl::bindFramebuffer(m_prevBoundFbo);
    s_boundFbo = m_prevBoundFbo;
}

void FrameBuffer::bind()
{
    internalBind();
    Painter& painter = *g_painter;
    if (m_resetPainterOnBind)
        painter.resetState();
    // Read after the optional reset, so release brings back the values that the reset left.
    m_oldProjectionMatrix = painter.getProjectionMatrix();
    m_oldResolution = painter.getResolution();
    // Without a colour buffer nothing can be drawn here: keep the painter's size.
    if (m_texture)
        painter.setResolution(m_texture->getSize(), m_projectionMatrix);
    painter.setAlphaWriting(m_alphaWriting);

    // Without the clear, the new drawing lands on top of the previous contents.
    if (!m_clearOnBind)
        return;
    if (m_color == Color::alpha) {
        gl::clearColor(0, 0, 0, 0);
        gl::clear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // A fill through the current blending, not a replacement.
    painter.resetTexture();
    // The fill covers the whole buffer with the corners that resize made, not with the quad from
    // prepare.
    painter.setColor(m_color);
    painter.drawCoords(m_screenCoordsBuffer, Painter::TriangleStrip);
}

void FrameBuffer::release()
{
    internalRelease();
    // Only the target, resolution and projection are put back; alpha writing stays as bind set it.
    g_painter->setResolution(m_oldResolution, m_oldProjectionMatrix);
}

void FrameBuffer::prepare(const Rect& dest, const Rect& src, const Color& color, uint8_t flip)
{
    const Size size = getSize();
    const auto corners = [&size](const Rect& r) {
        // The right and bottom edges are inclusive, hence the added 1: left 10 and right 29 become
        // the edges 10 and 30, a width of 20. An invalid rectangle takes the whole buffer, so
        // resize has to come before prepare.
        return r.isValid() ? std::array<float, 4>{float(r.left()), float(r.top()), float(r.right() + 1), float(r.bottom() + 1)}
                           : std::array<float, 4>{0, 0, float(size.width()), float(size.height())};
    };
    const auto [left, top, right, bottom] = corners(dest);
    const auto [sl, st, sr, sb] = corners(src);
    // The colour does not tint the quad; it is kept for the next bind to fill with. Leaving the
    // argument out replaces an earlier setColor by transparent.
    if (color != m_color)
        m_color = color;

    m_coordsBuffer.clear();
    m_coordsBuffer.getVertexArray().addQuad(left, top, right, bottom);
    VertexArray& tex = m_coordsBuffer.getTextureCoordArray();
    switch (flip) {
        case FlipHorizontal:
            // Only the source edges are swapped: for a source from 0 to 100 the left side of the
            // quad samples 100 and the right side 0.
            tex.addQuad(sr, st, sl, sb);
            break;
        case FlipVertical:
            tex.addQuad(sl, sb, sr, st);
            break;
        default:
            tex.addQuad(sl, st, sr, sb);
            break;
    }
}

void FrameBuffer::draw()
{
    // With blending off, the quad replaces what is below it, transparent pixels included. Blending
    // is switched on afterwards whatever it was before.
    if (m_disableBlend)
        gl::disable(GL_BLEND);
    Painter& painter = *g_painter;
    painter.setCompositionMode(m_compositionMode);
    painter.setTexture(m_texture.get());
    painter.drawCoords(m_coordsBuffer, Painter::TriangleStrip);
    painter.setCompositionMode(CompositionMode::Normal);
    if (m_disableBlend)
        gl::enable(GL_BLEND);
}

TexturePtr FrameBuffer::extractTexture()
{
    const Size size = getSize();
    if (size.width() <= 0 || size.height() <= 0)
        return nullptr;
    std::vector<uint8_t> pixels(size_t(size.width()) * size_t(size.height()) * 4);
    // The full bind could clear the very pixels that are to be read.
    internalBind();
    // Rows follow each other without padding, so width * height * 4 bytes are enough: 2x3 pixels
    // take 24.
    gl::pixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::readPixels(0, 0, size.width(), size.height(), pixels.data());
    internalRelease();
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(size, 4, pixels.data()), false, false);
    texture->setUpsideDown(true);
    return texture;
}

void FrameBuffer::doScreenshot(std::string fileName, uint16_t x, uint16_t y)
{
    if (fileName.empty())
        return;
    // A weak reference lets the framebuffer die while the event waits. It is expired from the
    // start when no shared pointer owns the object.
    const std::weak_ptr<FrameBuffer> weak = weak_from_this();
    if (weak.expired()) {
        g_logger.error("Can't do map screenshot: the framebuffer is not shared, so it could be gone before the pixels are read");
        return;
    }
    g_mainDispatcher.addEvent([weak, fileName = std::move(fileName), x, y] {
        const FrameBufferPtr self = weak.lock();
        if (!self) {
            g_logger.error("Can't do map screenshot: the framebuffer was destroyed before its pixels were read");
            return;
        }
        const Size size = self->getSize();
        // The offset shrinks the picture: 800x600 with an offset of (100, 50) leaves 700x550.
        const int w = size.width() - x, h = size.height() - y;
        if (w <= 0 || h <= 0) {
            g_logger.error("Can't do map screenshot: the offset ({}, {}) leaves nothing of the {}x{} framebuffer", x, y, size.width(), size.height());
            return;
        }
        if (!g_asyncPool) {
            g_logger.error("Can't do map screenshot: no worker pool to encode it");
            return;
        }
        // Shared, so that copying the task does not copy the pixels.
        auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(w) * size_t(h) * 4, 0);
        self->internalBind();
        gl::pixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::readPixels(x / 3, static_cast<int>(y / 1.5), w, h, pixels->data());
        self->internalRelease();
        g_asyncPool->detachTask([w, h, pixels, fileName] {
            try {
                Image image(Size(w, h), 4, pixels->data());
                // GL delivers the bottom row first, while an image starts at the top. The alpha is
                // then made opaque, because the buffer may hold transparent pixels.
                image.flipVertically();
                image.fillAlpha(255);
                image.savePNG(fileName);
            } catch (const std::exception& e) {
                g_logger.error("Can't do map screenshot: {}", e.what());
            }
        });
    });
}
