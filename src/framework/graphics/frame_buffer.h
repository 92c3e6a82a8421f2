#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/graphics/composition_mode.h"
#include "framework/graphics/coords_buffer.h"
#include "framework/stdext/color.h"
#include "framework/stdext/matrix.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class Texture;
using TexturePtr = std::shared_ptr<Texture>;

// An off-screen GL framebuffer whose colour buffer is a texture, drawn back
// as one quad. Made, bound and drawn on the main thread; it may be released
// anywhere, its GL name is then deleted on the main thread. A screenshot's
// pixels are read on the main thread and encoded on the worker pool.
class FrameBuffer : public std::enable_shared_from_this<FrameBuffer>
{
public:
    enum Flip : uint8_t
    {
        NoFlip = 0,
        FlipHorizontal = 1,
        FlipVertical = 2,
    };

    FrameBuffer();
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // False when the colour buffer already has this size.
    bool resize(const Size& size);
    // Makes this the drawing target, with the painter's resolution and
    // projection saved; release restores them and the previous target.
    void bind();
    void release();
    void internalBind();
    void internalRelease();

    // Builds the quad that draw renders: empty rectangles stand for the whole
    // colour buffer; coordinates are in pixels.
    void prepare(const Rect& dest, const Rect& src, const Color& color = Color::alpha, uint8_t flip = NoFlip);
    void draw();

    // A copy of the contents as a new texture.
    TexturePtr extractTexture();
    // Reads the pixels from an offset on the main thread and writes them as
    // a PNG from the worker pool.
    void doScreenshot(std::string fileName, uint16_t x, uint16_t y);

    Size getSize() const;
    const TexturePtr& getTexture() const { return m_texture; }
    bool isValid() const { return m_texture && m_coordsBuffer.getVertexCount() > 0; }
    uint32_t getId() const { return m_fbo; }
    const Color& getColor() const { return m_color; }
    // The colour bind fills the buffer with.
    void setColor(const Color& color) { m_color = color; }
    const CoordsBuffer& getCoordsBuffer() const { return m_coordsBuffer; }

    void setCompositionMode(CompositionMode mode) { m_compositionMode = mode; }
    void setSmooth(bool smooth) { m_smooth = smooth; }
    void setAlphaWriting(bool enable) { m_alphaWriting = enable; }
    void setDisableBlend(bool disable) { m_disableBlend = disable; }
    void resetPainterOnBind(bool reset) { m_resetPainterOnBind = reset; }
    void setClearOnBind(bool clear) { m_clearOnBind = clear; }

    // The name the framebuffer code last bound; main thread.
    static uint32_t boundFbo() { return s_boundFbo; }

private:
    Color m_color = Color::alpha;
    Size m_oldResolution{-1, -1};
    Matrix3 m_projectionMatrix;
    Matrix3 m_oldProjectionMatrix;
    TexturePtr m_texture;
    uint32_t m_fbo = 0;
    uint32_t m_prevBoundFbo = 0;
    CompositionMode m_compositionMode = CompositionMode::Normal;
    bool m_smooth = true;
    bool m_alphaWriting = true;
    bool m_disableBlend = false;
    bool m_resetPainterOnBind = false;
    bool m_clearOnBind = true;
    CoordsBuffer m_coordsBuffer;
    CoordsBuffer m_screenCoordsBuffer;

    static uint32_t s_boundFbo;
};

using FrameBufferPtr = std::shared_ptr<FrameBuffer>;
