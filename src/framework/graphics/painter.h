#pragma once

#include <cstdint>
#include <memory>

#include "framework/graphics/composition_mode.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/stdext/color.h"
#include "framework/stdext/matrix.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class CoordsBuffer;
class Texture;

// The one object that issues the draw pools' draw calls. It caches every
// piece of GL state that drawing depends on, so that setting a value already
// current costs nothing, and turns one coords buffer into one glDrawArrays
// with the uniforms that changed since the program last drew. Main thread
// only; it lives from graphics start-up to graphics shutdown.
class Painter
{
public:
    // Primitive modes the draws use (the GL values).
    static constexpr uint32_t Triangles = 0x0004;
    static constexpr uint32_t TriangleStrip = 0x0005;
    static constexpr uint32_t FuncAdd = 0x8006;

    // Starts at that drawing size with its orthographic projection.
    explicit Painter(const Size& resolution);
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void setColor(const Color& color)
    {
        if (color != m_color)
            m_color = color;
    }
    void setOpacity(float opacity) { m_opacity = opacity; }
    void setTransformMatrix(const Matrix3& m)
    {
        if (m != m_transformMatrix)
            m_transformMatrix = m;
    }
    void setProjectionMatrix(const Matrix3& m)
    {
        if (m != m_projectionMatrix)
            m_projectionMatrix = m;
    }
    // Null draws with the painter's own programs.
    void setShaderProgram(PainterShaderProgram* program) { m_shaderProgram = program; }
    void setCompositionMode(CompositionMode mode);
    void setBlendEquation(uint32_t equation);
    void setClipRect(const Rect& clipRect);
    void setAlphaWriting(bool enable);
    void setTexture(const Texture* texture);
    void setTexture(uint32_t textureId, uint16_t textureMatrixId);
    // Forgets the bound texture without a GL call (framebuffers fill with a
    // colour through an untextured draw).
    void resetTexture() { m_texture = 0; }
    // An identity projection stands for the orthographic one of that size.
    void setResolution(const Size& size, const Matrix3& projection = Matrix3::identity());

    // The neutral drawing state; GL is touched only for what differs.
    void resetState();
    // Re-issues every cached piece of GL state.
    void refreshState();
    void updateGlViewport();
    void updateGlCompositionMode();
    void updateGlBlendEquation();
    void updateGlClipRect();
    void updateGlTexture();
    void updateGlAlphaWriting();

    void clear(const Color& color);
    // Leaves the rectangle as the clip rect.
    void clearRect(const Color& color, const Rect& rect);

    // Maps pixel (0, 0) to the top-left corner and (w, h) to the bottom-right.
    static Matrix3 makeProjection(const Size& size);

    void drawCoords(const CoordsBuffer& coords, uint32_t mode = Triangles);
    // A line strip of count x, y pairs with the line program.
    void drawLine(const float* vertices, int count, int lineWidth);

    const Color& getColor() const { return m_color; }
    float getOpacity() const { return m_opacity; }
    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    const Matrix3* getTextureMatrix() const { return m_textureMatrix; }
    PainterShaderProgram* getShaderProgram() const { return m_shaderProgram; }
    CompositionMode getCompositionMode() const { return m_compositionMode; }
    uint32_t getBlendEquation() const { return m_blendEquation; }
    const Rect& getClipRect() const { return m_clipRect; }
    bool getAlphaWriting() const { return m_alphaWriting; }
    uint32_t getTexture() const { return m_texture; }
    const Size& getResolution() const { return m_resolution; }
    PainterShaderProgram* getCurrentProgram() const { return m_currentProgram; }
    const PainterShaderProgramPtr& getMaskProgram() const { return m_maskProgram; }

private:
    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    const Matrix3* m_textureMatrix = nullptr;
    uint32_t m_blendEquation = FuncAdd;
    bool m_alphaWriting = false;
    uint32_t m_texture = 0;
    float m_opacity = 1.0f;
    PainterShaderProgram* m_shaderProgram = nullptr;
    CompositionMode m_compositionMode = CompositionMode::Normal;
    Color m_color = Color::white;
    Size m_resolution{-1, -1};
    Rect m_clipRect;
    PainterShaderProgram* m_currentProgram = nullptr;
    PainterShaderProgramPtr m_texturedProgram;
    PainterShaderProgramPtr m_plainProgram;
    PainterShaderProgramPtr m_maskProgram;
    PainterShaderProgramPtr m_lineProgram;
};

// Replacing or clearing it deletes the previous painter.
extern std::unique_ptr<Painter> g_painter;
