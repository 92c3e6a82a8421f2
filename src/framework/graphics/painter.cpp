/*
 * Draws coordinate buffers and lines through OpenGL while keeping a copy of the drawing state in
 * members. The setters for GL state compare against that copy and call GL on a change, so code
 * that alters the same state elsewhere must be followed by refreshState, which sends the copy
 * again. Colour and matrices reach GL later, as uniforms of the program that drawCoords or
 * drawLine binds. Both draws expect the two vertex attribute arrays enabled, as the constructor
 * leaves them, and turn the texture coordinate array back on if they switched it off.
 */
#include "framework/graphics/painter.h"

#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_manager.h"

// Made in Graphics::init after GLEW is ready, because the constructor calls GL straight away.
std::unique_ptr<Painter> g_painter;

namespace {

const Rect NoClip{};

} // namespace

Painter::Painter(const Size& resolution)
{
    setResolution(resolution);
    m_texturedProgram = PainterShaderProgram::makeStandard(PainterShaderProgram::Standard::Textured);
    m_plainProgram = PainterShaderProgram::makeStandard(PainterShaderProgram::Standard::Plain);
    m_maskProgram = PainterShaderProgram::makeStandard(PainterShaderProgram::Standard::Mask);
    m_lineProgram = PainterShaderProgram::makeStandard(PainterShaderProgram::Standard::Line);
    PainterShaderProgram::release();
    // The setters skip values equal to the cached ones, so the starting values have to be sent to
    // GL once here.
    refreshState();
    gl::enableVertexAttribArray(PainterShaderProgram::VertexAttribute);
    gl::enableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
}

void Painter::setCompositionMode(CompositionMode mode)
{
    if (mode == m_compositionMode)
        return;
    m_compositionMode = mode;
    updateGlCompositionMode();
}

void Painter::setBlendEquation(uint32_t equation)
{
    if (equation == m_blendEquation)
        return;
    m_blendEquation = equation;
    updateGlBlendEquation();
}

void Painter::setClipRect(const Rect& clipRect)
{
    if (clipRect.left() == m_clipRect.left() && clipRect.top() == m_clipRect.top() && clipRect.right() == m_clipRect.right() && clipRect.bottom() == m_clipRect.bottom())
        return;
    m_clipRect = clipRect;
    updateGlClipRect();
}

void Painter::setAlphaWriting(bool enable)
{
    if (enable == m_alphaWriting)
        return;
    m_alphaWriting = enable;
    updateGlAlphaWriting();
}

void Painter::setTexture(const Texture* texture)
{
    // Null forgets the id and leaves the GL binding alone; drawCoords then skips textured buffers.
    if (!texture) {
        m_texture = 0;
        return;
    }
    setTexture(texture->getId(), texture->getTextureMatrixId());
}

void Painter::setTexture(uint32_t textureId, uint16_t textureMatrixId)
{
    if (textureId == m_texture)
        return;
    m_texture = textureId;
    if (textureId == 0)
        return;
    m_textureMatrix = g_textures.getById(textureMatrixId);
    gl::bindTexture(GL_TEXTURE_2D, textureId);
}

void Painter::setResolution(const Size& size, const Matrix3& projection)
{
    if (size == m_resolution)
        return;
    // An identity matrix stands for no projection given, and one is derived from the size.
    const Matrix3 used = projection == Matrix3::identity() ? makeProjection(size) : projection;
    if (used != m_projectionMatrix)
        m_projectionMatrix = used;
    m_resolution = size;
    updateGlViewport();
}

// Texture, resolution and projection are not reset here. Alpha writing ends up off, so later draws
// and clears leave the target's alpha as it is.
void Painter::resetState()
{
    setColor(Color::white);
    setOpacity(1.0f);
    setCompositionMode(CompositionMode::Normal);
    setBlendEquation(FuncAdd);
    setClipRect(NoClip);
    setShaderProgram(nullptr);
    setAlphaWriting(false);
    setTransformMatrix(Matrix3::identity());
}

void Painter::refreshState()
{
    updateGlViewport();
    updateGlCompositionMode();
    updateGlBlendEquation();
    updateGlClipRect();
    updateGlTexture();
    updateGlAlphaWriting();
}

void Painter::updateGlViewport() { gl::viewport(0, 0, m_resolution.width(), m_resolution.height()); }

void Painter::updateGlCompositionMode()
{
    switch (m_compositionMode) {
        case CompositionMode::Normal:
            // Colour is mixed by source alpha, while alpha is summed: with FuncAdd, 0.25 drawn
            // over 0.5 stores 0.75, where the colour factors would give 0.4375.
            gl::blendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
            break;
        case CompositionMode::Multiply:
            gl::blendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case CompositionMode::Addition:
            gl::blendFunc(GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
            break;
        case CompositionMode::Replace:
            gl::blendFunc(GL_ONE, GL_ZERO);
            break;
        case CompositionMode::Underlay:
            // Weights the new colour by what the target's alpha leaves open: at target alpha 1 the
            // old pixel stays, at 0 the new one replaces it.
            gl::blendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
            break;
        case CompositionMode::Modulate:
            gl::blendFunc(GL_ZERO, GL_SRC_COLOR);
            break;
    }
}

void Painter::updateGlBlendEquation() { gl::blendEquation(m_blendEquation); }

void Painter::updateGlClipRect()
{
    if (!m_clipRect.isValid()) {
        gl::scissor(0, 0, m_resolution.width(), m_resolution.height());
        gl::disable(GL_SCISSOR_TEST);
        return;
    }
    // Window coordinates run bottom-up.
    gl::enable(GL_SCISSOR_TEST);
    // bottom() is the last row inside, hence the - 1. On a 600 high target, rows 100 to 149 give y
    // = 600 - 149 - 1 = 450 and a height of 50.
    gl::scissor(m_clipRect.left(), m_resolution.height() - m_clipRect.bottom() - 1, m_clipRect.width(), m_clipRect.height());
}

void Painter::updateGlTexture()
{
    if (m_texture != 0)
        gl::bindTexture(GL_TEXTURE_2D, m_texture);
}

void Painter::updateGlAlphaWriting() { gl::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, m_alphaWriting ? GL_TRUE : GL_FALSE); }

void Painter::clear(const Color& color)
{
    gl::clearColor(color.rF(), color.gF(), color.bF(), color.aF());
    gl::clear(GL_COLOR_BUFFER_BIT);
}

void Painter::clearRect(const Color& color, const Rect& rect)
{
    // glClear obeys the scissor test, so the clip rect limits the clear; an invalid rect clears
    // the whole target.
    setClipRect(rect);
    clear(color);
}

Matrix3 Painter::makeProjection(const Size& size)
{
    const float w = static_cast<float>(size.width()), h = static_cast<float>(size.height());
    // The last three values hold the offsets: x becomes 2x / w - 1 and y becomes 1 - 2y / h. At
    // 800 x 600, (0, 0) goes to (-1, 1) and (800, 600) to (1, -1). Both dimensions must be
    // non-zero.
    return Matrix3({2.0f / w, 0.0f, 0.0f, 0.0f, -2.0f / h, 0.0f, -1.0f, 1.0f, 1.0f});
}

void Painter::drawCoords(const CoordsBuffer& coords, uint32_t mode)
{
    int vertexCount = coords.getVertexCount();
    if (vertexCount == 0)
        return;
    const int texCoordCount = coords.getTextureCoordCount();
    const bool textured = texCoordCount > 0;
    if (textured) {
        if (m_texture == 0)
            return;
        // GL reads one texture coordinate per vertex: never past the array.
        if (texCoordCount < vertexCount)
            vertexCount = texCoordCount;
    }

    // A program set by the caller wins over the standard ones.
    PainterShaderProgram* program = m_shaderProgram ? m_shaderProgram : (textured ? m_texturedProgram.get() : m_plainProgram.get());
    m_currentProgram = program;
    program->bind();
    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setOpacity(m_opacity);
    program->setColor(m_color);
    program->setResolution(m_resolution);
    program->updateTime();

    if (textured) {
        program->setTextureMatrix(m_textureMatrix);
        program->bindMultiTextures();
        gl::vertexAttribPointer(PainterShaderProgram::TexCoordAttribute, coords.getTextureCoordArray().vertices());
        gl::vertexAttribPointer(PainterShaderProgram::VertexAttribute, coords.getVertexArray().vertices());
        gl::drawArrays(mode, 0, vertexCount);
        return;
    }
    // Without texture coordinates the array must be off, or GL would read from the pointer left by
    // an earlier draw.
    gl::disableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
    gl::vertexAttribPointer(PainterShaderProgram::VertexAttribute, coords.getVertexArray().vertices());
    gl::drawArrays(mode, 0, vertexCount);
    gl::enableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
}

void Painter::drawLine(const float* vertices, int count, int lineWidth)
{
    if (!vertices || count <= 0)
        return;
    // Lines use their own program, whatever shader is set. A strip of count points gives count - 1
    // segments.
    PainterShaderProgram* program = m_lineProgram.get();
    m_currentProgram = program;
    program->bind();
    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setTextureMatrix(m_textureMatrix);
    program->setColor(m_color);

    gl::enable(GL_LINE_SMOOTH);
    gl::lineWidth(static_cast<float>(lineWidth));
    gl::disableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
    gl::vertexAttribPointer(PainterShaderProgram::VertexAttribute, vertices);
    gl::drawArrays(GL_LINE_STRIP, 0, count);
    gl::enableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
    gl::disable(GL_LINE_SMOOTH);
}
