#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/graphics/shader_program.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/color.h"
#include "framework/stdext/matrix.h"
#include "framework/stdext/size.h"

class PainterShaderProgram;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

// The program type everything in the engine draws with. It knows the
// painter's attributes and uniforms, keeps the value it last uploaded for
// each standard uniform so that an unchanged value costs no GL call, and
// binds up to three extra textures. Main thread, like every program.
class PainterShaderProgram : public ShaderProgram
{
public:
    // Uniform slots: the standard ones, then those the shader manager binds.
    enum Uniform : int
    {
        ProjectionMatrixUniform = 0,
        TextureMatrixUniform = 1,
        ColorUniform = 2,
        OpacityUniform = 3,
        TimeUniform = 4,
        Tex0Uniform = 5,
        Tex1Uniform = 6,
        Tex2Uniform = 7,
        Tex3Uniform = 8,
        ResolutionUniform = 9,
        TransformMatrixUniform = 10,
        OutfitIdUniform = 11,
        MountIdUniform = 12,
        ItemIdUniform = 13,
        MapZoomUniform = 14,
        WalkOffsetUniform = 15,
        MapCenterCoordUniform = 16,
        MapGlobalCoordUniform = 17,
        OffsetUniform = 18,
        CenterUniform = 19,
    };
    enum Attribute : int
    {
        VertexAttribute = 0,
        TexCoordAttribute = 1,
    };
    // The painter's own programs.
    enum class Standard : uint8_t
    {
        Textured,
        Plain,
        Mask,
        Line,
    };
    static constexpr size_t MaxMultiTextures = 3;

    PainterShaderProgram();

    // Restarts the time origin, fixes the attribute locations, links, and
    // uploads every standard uniform once.
    bool link() override;
    virtual void setupUniforms();

    void setTransformMatrix(const Matrix3& m);
    void setProjectionMatrix(const Matrix3& m);
    // Compared by pointer; null stands for the identity.
    void setTextureMatrix(const Matrix3* m);
    void setColor(const Color& color);
    void setOpacity(float opacity);
    void setResolution(const Size& resolution);
    void updateTime();

    // Also a script method; off the main thread it is carried there.
    void addMultiTexture(const std::string& file);
    void bindMultiTextures() const;
    const std::vector<TexturePtr>& getMultiTextures() const { return m_multiTextures; }

    uint8_t getId() const { return m_id; }
    void setId(uint8_t id) { m_id = id; }
    bool useFramebuffer() const { return m_useFramebuffer; }
    void setUseFramebuffer(bool use) { m_useFramebuffer = use; }

    // The GLSL of a standard program's stages.
    static std::string vertexSource(Standard program);
    static std::string fragmentSource(Standard program);
    // The vertex stage put in front of every fragment shader a script supplies.
    static std::string scriptVertexSource();
    // A program of two stages, linked; main thread. A stage that does not
    // compile is left out and the link then fails with its warning.
    static PainterShaderProgramPtr makeProgram(const std::string& vertex, const std::string& fragment);
    static PainterShaderProgramPtr makeStandard(Standard program);

private:
    uint8_t m_id = 0;
    bool m_useFramebuffer = false;
    float m_startTime;
    float m_opacity = 1.0f;
    float m_time = 0.0f;
    Color m_color = Color::white;
    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    const Matrix3* m_textureMatrix = nullptr;
    Size m_resolution{-1, -1};
    std::vector<TexturePtr> m_multiTextures;
};
