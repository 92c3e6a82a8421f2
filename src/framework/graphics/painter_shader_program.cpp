/*
 * Holds the GLSL of the painter's standard programs and puts a cache in front of their uniforms. A
 * program is assembled from text pieces, compiled and linked; link() then looks up the uniform
 * slots and uploads the cached values, so that cache and GL agree from the first draw. From there
 * a setter compares its argument with the cache and, on a difference, binds the program, uploads
 * and records the new value. Extra textures are kept in the order they were added and take the
 * units after 0, the one u_Tex0 reads.
 */
#include "framework/graphics/painter_shader_program.h"

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/texture_manager.h"

namespace {

// The standard GLSL texts, joined without separators into the stages of the
// painter's programs. No #version: the precision prefix of Shader makes them
// valid desktop GLSL.
constexpr std::string_view PositionFunction = R"glsl(
    attribute highp vec2 a_Vertex;
    uniform highp mat3 u_TransformMatrix;
    uniform highp mat3 u_ProjectionMatrix;
    highp vec4 calculatePosition() {
        return vec4(u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0), 1.0);
    }
)glsl";

// calculatePosition() is only declared here; its body comes from PositionFunction, so the two must
// be joined into one stage. v_TexCoord has to keep the name the pixel functions read.
constexpr std::string_view TexCoordVertexMain = R"glsl(
    attribute highp vec2 a_TexCoord;
    uniform highp mat3 u_TextureMatrix;
    varying highp vec2 v_TexCoord;
    highp vec4 calculatePosition();
    void main()
    {
        gl_Position = calculatePosition();
        v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
    }
)glsl";

constexpr std::string_view PlainVertexMain = R"glsl(
    highp vec4 calculatePosition();
    void main() {
        gl_Position = calculatePosition();
    }
)glsl";

// calculatePixel() is supplied by whichever pixel function is joined behind this text. Opacity
// scales alpha alone and leaves red, green and blue as they are.
constexpr std::string_view OpacityFragmentMain = R"glsl(
    uniform lowp float u_Opacity;
    lowp vec4 calculatePixel();
    void main()
    {
        gl_FragColor = calculatePixel();
        gl_FragColor.a *= u_Opacity;
    }
)glsl";

// The colour multiplies the texel, so white shows the texture unchanged.
constexpr std::string_view TexturePixelFunction = R"glsl(
    varying mediump vec2 v_TexCoord;
    uniform lowp vec4 u_Color;
    uniform sampler2D u_Tex0;
    lowp vec4 calculatePixel() {
        return texture2D(u_Tex0, v_TexCoord) * u_Color;
    }
)glsl";

constexpr std::string_view ColorPixelFunction = R"glsl(
    uniform lowp vec4 u_Color;
    lowp vec4 calculatePixel() {
        return u_Color;
    }
)glsl";

// Uses the texture as a stencil: its own colour is ignored, and a texel gives either the whole
// u_Color or nothing. With 8-bit alpha, 2/255 (0.0078) is dropped and 3/255 (0.0118) is painted.
constexpr std::string_view MaskPixelFunction = R"glsl(
    uniform vec4 u_Color;
    varying vec2 v_TexCoord;
    uniform sampler2D u_Tex0;
    vec4 calculatePixel() {
        if(texture2D(u_Tex0, v_TexCoord).a > 0.01)
            return u_Color;
        return vec4(0,0,0,0);
    }
)glsl";

constexpr std::string_view LineVertexShader = R"glsl(
    attribute vec2 a_Vertex;
    uniform mat3 u_TransformMatrix;
    uniform mat3 u_ProjectionMatrix;
    void main()
    {
        gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
    }
)glsl";

// Reads no u_Opacity, so the painter's opacity has no effect on lines unless it is already in the
// colour's alpha.
constexpr std::string_view LineFragmentShader = R"glsl(
    uniform vec4 u_Color;
    void main()
    {
        gl_FragColor = u_Color;
    }
)glsl";

std::string join(std::string_view a, std::string_view b)
{
    std::string text;
    text.reserve(a.size() + b.size());
    return text.append(a).append(b);
}

} // namespace

// m_startTime has no default in the class, so it is set here to give updateTime() a defined origin
// even before link().
PainterShaderProgram::PainterShaderProgram() : m_startTime(g_clock.seconds()) {}

bool PainterShaderProgram::link()
{
    m_startTime = g_clock.seconds();
    // GL applies attribute bindings at link time, so both must come before the link.
    bindAttributeLocation(VertexAttribute, "a_Vertex");
    bindAttributeLocation(TexCoordAttribute, "a_TexCoord");
    if (!ShaderProgram::link())
        return false;
    // glUniform calls act on the program in use, so it must be bound while setupUniforms()
    // uploads.
    bind();
    setupUniforms();
    release();
    return true;
}

// Runs after each successful link, because linking assigns the locations anew and resets the
// uniform values. GL reports -1 for a name the program does not use and ignores uploads to it, so
// one list serves programs that use different uniforms.
void PainterShaderProgram::setupUniforms()
{
    bindUniformLocation(TransformMatrixUniform, "u_TransformMatrix");
    bindUniformLocation(ProjectionMatrixUniform, "u_ProjectionMatrix");
    bindUniformLocation(TextureMatrixUniform, "u_TextureMatrix");
    bindUniformLocation(ColorUniform, "u_Color");
    bindUniformLocation(OpacityUniform, "u_Opacity");
    bindUniformLocation(TimeUniform, "u_Time");
    bindUniformLocation(Tex0Uniform, "u_Tex0");
    bindUniformLocation(Tex1Uniform, "u_Tex1");
    bindUniformLocation(Tex2Uniform, "u_Tex2");
    bindUniformLocation(Tex3Uniform, "u_Tex3");
    bindUniformLocation(ResolutionUniform, "u_Resolution");

    // A linked program starts with its uniforms at zero, while the cache starts at white, opacity
    // 1 and so on. Without these uploads, setColor(Color::white) on a new program would be skipped
    // as unchanged and the shader would draw with a colour of (0, 0, 0, 0).
    gl::uniformMatrix3fv(getUniformLocation(TransformMatrixUniform), m_transformMatrix.data());
    gl::uniformMatrix3fv(getUniformLocation(ProjectionMatrixUniform), m_projectionMatrix.data());
    gl::uniformMatrix3fv(getUniformLocation(TextureMatrixUniform), (m_textureMatrix ? *m_textureMatrix : Matrix3::identity()).data());
    gl::uniform4f(getUniformLocation(ColorUniform), m_color.rF(), m_color.gF(), m_color.bF(), m_color.aF());
    gl::uniform1f(getUniformLocation(OpacityUniform), m_opacity);
    gl::uniform1f(getUniformLocation(TimeUniform), m_time);
    // Relies on Tex0Uniform to Tex3Uniform being consecutive: slots 5 to 8 get units 0 to 3.
    for (int unit = 0; unit < 4; ++unit)
        gl::uniform1i(getUniformLocation(Tex0Uniform + unit), unit);
    gl::uniform2f(getUniformLocation(ResolutionUniform), static_cast<float>(m_resolution.width()), static_cast<float>(m_resolution.height()));
}

void PainterShaderProgram::setTransformMatrix(const Matrix3& m)
{
    if (m == m_transformMatrix)
        return;
    // The upload goes to whichever program is in use, hence the bind; it is not undone, so this
    // program stays current afterwards. The other setters work the same way.
    bind();
    gl::uniformMatrix3fv(getUniformLocation(TransformMatrixUniform), m.data());
    m_transformMatrix = m;
}

void PainterShaderProgram::setProjectionMatrix(const Matrix3& m)
{
    if (m == m_projectionMatrix)
        return;
    bind();
    gl::uniformMatrix3fv(getUniformLocation(ProjectionMatrixUniform), m.data());
    m_projectionMatrix = m;
}

// The cache keeps the address, not the nine values. A matrix changed in place is therefore not
// uploaded again, and it must outlive its use here, since setupUniforms() reads through the
// pointer on a relink.
void PainterShaderProgram::setTextureMatrix(const Matrix3* m)
{
    if (m == m_textureMatrix)
        return;
    bind();
    gl::uniformMatrix3fv(getUniformLocation(TextureMatrixUniform), (m ? *m : Matrix3::identity()).data());
    m_textureMatrix = m;
}

void PainterShaderProgram::setColor(const Color& color)
{
    if (color == m_color)
        return;
    bind();
    gl::uniform4f(getUniformLocation(ColorUniform), color.rF(), color.gF(), color.bF(), color.aF());
    m_color = color;
}

void PainterShaderProgram::setOpacity(float opacity)
{
    // A NaN never equals the cache, so it always uploads.
    if (opacity == m_opacity)
        return;
    bind();
    gl::uniform1f(getUniformLocation(OpacityUniform), opacity);
    m_opacity = opacity;
}

void PainterShaderProgram::setResolution(const Size& resolution)
{
    if (resolution == m_resolution)
        return;
    bind();
    gl::uniform2f(getUniformLocation(ResolutionUniform), static_cast<float>(resolution.width()), static_cast<float>(resolution.height()));
    m_resolution = resolution;
}

// Uploads the seconds since the last link: linked at 10.0, a draw at 12.5 sends 2.5. Further draws
// at the same clock reading send nothing.
void PainterShaderProgram::updateTime()
{
    const float time = g_clock.seconds() - m_startTime;
    if (time == m_time)
        return;
    bind();
    gl::uniform1f(getUniformLocation(TimeUniform), time);
    m_time = time;
}

void PainterShaderProgram::addMultiTexture(const std::string& file)
{
    if (!gl::onMainThread()) {
        // The texture set-up below is GL work, and the list is read by the
        // main thread's draws.
        g_mainDispatcher.addEvent([self = static_self_cast<PainterShaderProgram>(), file] { self->addMultiTexture(file); });
        return;
    }
    // Tested on the main thread when the call really runs, so calls still waiting in the
    // dispatcher are counted in their turn.
    if (m_multiTextures.size() >= MaxMultiTextures) {
        g_logger.error("Cannot add more multi textures to shader, the max is 3");
        return;
    }
    // A texture that cannot be had adds no entry, and the next one added takes its unit.
    const TexturePtr texture = g_textures.getTexture(file, false);
    if (!texture)
        return;
    texture->setSmooth(true);
    texture->setRepeat(true);
    texture->create();
    m_multiTextures.push_back(texture);
}

void PainterShaderProgram::bindMultiTextures() const
{
    if (m_multiTextures.empty())
        return;
    for (size_t i = 0; i < m_multiTextures.size(); ++i) {
        // The place in the list picks the unit: the first texture goes to unit 1 and is read as
        // u_Tex1, the third to unit 3 as u_Tex3.
        gl::activeTexture(GL_TEXTURE0 + 1 + static_cast<GLenum>(i));
        gl::bindTexture(GL_TEXTURE_2D, m_multiTextures[i]->getId());
    }
    // Later texture binds act on the active unit, so unit 0 must be selected again or they would
    // replace an extra texture.
    gl::activeTexture(GL_TEXTURE0);
}

std::string PainterShaderProgram::vertexSource(Standard program)
{
    switch (program) {
        case Standard::Textured:
        // The mask differs from the textured program in its fragment stage alone.
        case Standard::Mask:
            return scriptVertexSource();
        case Standard::Plain:
            return join(PlainVertexMain, PositionFunction);
        case Standard::Line:
            return std::string(LineVertexShader);
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::string PainterShaderProgram::fragmentSource(Standard program)
{
    switch (program) {
        case Standard::Textured:
            return join(OpacityFragmentMain, TexturePixelFunction);
        case Standard::Plain:
            return join(OpacityFragmentMain, ColorPixelFunction);
        case Standard::Mask:
            return join(OpacityFragmentMain, MaskPixelFunction);
        case Standard::Line:
            return std::string(LineFragmentShader);
    }
    return {};
}

std::string PainterShaderProgram::scriptVertexSource() { return join(TexCoordVertexMain, PositionFunction); }

// The results of the compile and link steps are not passed on: the pointer returned is non-null
// even after a failed link, so it does not prove that the program can draw.
PainterShaderProgramPtr PainterShaderProgram::makeProgram(const std::string& vertex, const std::string& fragment)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->addShaderFromSourceCode(Shader::Vertex, vertex);
    program->addShaderFromSourceCode(Shader::Fragment, fragment);
    program->link();
    return program;
}

PainterShaderProgramPtr PainterShaderProgram::makeStandard(Standard program) { return makeProgram(vertexSource(program), fragmentSource(program)); }
