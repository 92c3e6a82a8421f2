/*
 * Tests shader programs by running them on a real GL context: linking, drawing, uniform caching,
 * extra textures and deletion. Two kinds of evidence are used. Target draws a quad into an
 * off-screen texture and reads pixels back, while the gl:: counters tell how many GL calls of one
 * kind were made since the last resetCounts. The current program is state shared by the whole
 * context, so tests that bind one release it before they end.
 */
#include <GL/glew.h>

#include <thread>

#include "framework/core/clock.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/texture_manager.h"
#include "framework/graphics/painter.h"
#include "graphics_test_helpers.h"

using gl::Call;
using Program = PainterShaderProgram;

namespace {

// Some programs read files: the virtual file system is up.
class ShaderGl : public GlFilesTest
{
};

// Pixel coordinates of a 64 x 64 target, top row first, to clip space.
Matrix3 projection64() { return Matrix3({2.0f / 64, 0, 0, 0, -2.0f / 64, 0, -1, 1, 1}); }

// Draws one quad over the whole 64 x 64 target with the program bound, and
// reads the target's pixel at (x, y), top row first.
struct Target
{
    // Leaves its framebuffer bound with a matching viewport, so draws land in the texture until
    // the destructor runs. The tests create the Target before they bind a program and draw.
    Target() : color(std::make_shared<Texture>(Size(64, 64)))
    {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color->getId(), 0);
        glViewport(0, 0, 64, 64);
        // The painter writes no alpha unless asked; these draws check it.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Unbinds before deleting. The raw GL calls made here and in the tests went past g_painter,
    // hence the refresh at the end.
    ~Target()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        g_painter->refreshState();
    }
    // The caller binds the program and sets its uniforms first. Pass null for a program that takes
    // no texture coordinates.
    void drawQuad(const float* texCoords)
    {
        // Strip order: top left, top right, bottom left, bottom right, which makes two triangles
        // covering the target.
        static const float vertices[] = {0, 0, 64, 0, 0, 64, 64, 64};
        glEnableVertexAttribArray(Program::VertexAttribute);
        // The pointer is to client memory, which works only while no array buffer is bound, and GL
        // reads through it at glDrawArrays.
        glVertexAttribPointer(Program::VertexAttribute, 2, GL_FLOAT, GL_FALSE, 0, vertices);
        if (texCoords) {
            glEnableVertexAttribArray(Program::TexCoordAttribute);
            glVertexAttribPointer(Program::TexCoordAttribute, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
        }
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(Program::VertexAttribute);
        glDisableVertexAttribArray(Program::TexCoordAttribute);
    }
    std::vector<uint8_t> pixel(int x, int y)
    {
        std::vector<uint8_t> rgba(4);
        // GL counts rows from the bottom, so y = 30 from the top reads row 33.
        glReadPixels(x, 63 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    // Destroyed after the destructor body, so the texture outlives the framebuffer it is attached
    // to.
    TexturePtr color;
    GLuint fbo = 0;
};

using PixelBytes = std::vector<uint8_t>;

} // namespace

// The exact source lengths make a changed shader text show up here. A slot is active when the
// linked program has a location for its uniform and inactive when the location is -1, so the two
// lists show which uniforms each program really uses.
TEST_F(ShaderGl, TheFourStandardProgramsLinkFromTheirTexts)
{
    struct Case
    {
        Program::Standard program;
        size_t vertexLength, fragmentLength;
        std::vector<int> activeSlots, inactiveSlots;
    } cases[] = {
        {Program::Standard::Textured, 541, 367, {0, 1, 2, 3, 5, 10}, {4, 6, 9}},
        {Program::Standard::Plain, 359, 268, {0, 2, 3, 10}, {1, 5}},
        {Program::Standard::Mask, 541, 402, {0, 1, 2, 3, 5, 10}, {4}},
        {Program::Standard::Line, 239, 87, {0, 2, 10}, {1, 3}},
    };
    EXPECT_EQ(Program::scriptVertexSource(), Program::vertexSource(Program::Standard::Textured));
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.program));
        EXPECT_EQ(Program::vertexSource(c.program).size(), c.vertexLength);
        EXPECT_EQ(Program::fragmentSource(c.program).size(), c.fragmentLength);
        const auto program = Program::makeStandard(c.program);
        EXPECT_TRUE(program->isLinked());
        EXPECT_EQ(program->getShaders().size(), 2u);
        EXPECT_NE(program->getIdentifier(), 0u);
        // Building a program must not leave it current.
        EXPECT_EQ(ShaderProgram::currentProgram(), 0u);
        for (int slot : c.activeSlots)
            EXPECT_NE(program->getUniformLocation(slot), -1) << slot;
        for (int slot : c.inactiveSlots)
            EXPECT_EQ(program->getUniformLocation(slot), -1) << slot;
    }
    // The message is evaluated only when the check fails, so index 0 is never read from an empty
    // log.
    EXPECT_TRUE(logLines().size() == 0) << logLines()[0];
}

TEST_F(ShaderGl, TexturedAndPlainProgramsDrawWhatTheyAreGiven)
{
    // Two texels, red then green, mapped through the texture's own matrix.
    const PixelBytes texels = {255, 0, 0, 255, 0, 255, 0, 255};
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(2, 1), 4, texels.data()));
    texture->create();
    Target target;

    const auto textured = Program::makeStandard(Program::Standard::Textured);
    ASSERT_TRUE(textured->bind());
    textured->setProjectionMatrix(projection64());
    textured->setTextureMatrix(g_textures.getById(texture->getTextureMatrixId()));
    texture->bind();
    // Coordinates are in texels, 0 to 2 across, and the texture matrix scales them. Pixel 10 falls
    // at 10.5 / 64 * 2 = 0.33, in the red texel, and pixel 50 at 1.58, in the green one.
    const float texCoords[] = {0, 0, 2, 0, 0, 1, 2, 1};
    target.drawQuad(texCoords);
    EXPECT_EQ(target.pixel(10, 30), (PixelBytes{255, 0, 0, 255}));
    EXPECT_EQ(target.pixel(50, 30), (PixelBytes{0, 255, 0, 255}));

    const auto plain = Program::makeStandard(Program::Standard::Plain);
    ASSERT_TRUE(plain->bind());
    plain->setProjectionMatrix(projection64());
    plain->setColor(Color(0, 0, 255, 255));
    plain->setOpacity(0.5f);
    // With blending on, the result would be mixed with what the target already holds. Off, the
    // shader's own output is stored and its alpha can be checked.
    glDisable(GL_BLEND);
    target.drawQuad(nullptr);
    glEnable(GL_BLEND);
    const PixelBytes blue = target.pixel(32, 32);
    EXPECT_EQ(blue[2], 255);
    // 0.5 * 255 is 127.5, which may round either way. Blue stays at 255, so opacity scales alpha
    // alone.
    EXPECT_NEAR(blue[3], 128, 1);
    ShaderProgram::release();
}

// The setters keep the last value and skip the upload when it is unchanged. Transform, projection,
// colour, opacity and resolution are compared by value, but the texture matrix by its address, so
// an equal matrix elsewhere uploads again.
TEST_F(ShaderGl, CachedUniformsUploadOnlyWhenTheValueChanges)
{
    const auto program = Program::makeStandard(Program::Standard::Textured);
    const Matrix3 a({2, 0, 0, 0, 2, 0, 0, 0, 1});
    const Matrix3 sameAsA({2, 0, 0, 0, 2, 0, 0, 0, 1});
    // Reset after the build, so uploads made while linking are not counted.
    gl::resetCounts();

    // The counts are running totals for one GL call, so the steps depend on their order. The three
    // matrices share UniformMatrix3fv: transform makes it 1, projection 2 and 3, the texture
    // matrix 4 and 5. NaN differs from itself, so it never matches the kept value.
    struct Step
    {
        const char* what;
        std::function<void()> call;
        Call upload;
        uint32_t uploads; // after the step
    } steps[] = {
        {"transform", [&] { program->setTransformMatrix(a); }, Call::UniformMatrix3fv, 1},
        {"same transform", [&] { program->setTransformMatrix(sameAsA); }, Call::UniformMatrix3fv, 1},
        {"projection", [&] { program->setProjectionMatrix(a); }, Call::UniformMatrix3fv, 2},
        {"identity projection", [&] { program->setProjectionMatrix(Matrix3()); }, Call::UniformMatrix3fv, 3},
        {"texture matrix", [&] { program->setTextureMatrix(&a); }, Call::UniformMatrix3fv, 4},
        {"same pointer", [&] { program->setTextureMatrix(&a); }, Call::UniformMatrix3fv, 4},
        {"equal matrix, other pointer", [&] { program->setTextureMatrix(&sameAsA); }, Call::UniformMatrix3fv, 5},
        {"white is the start", [&] { program->setColor(Color::white); }, Call::Uniform4f, 0},
        {"colour", [&] { program->setColor(Color::red); }, Call::Uniform4f, 1},
        {"same colour", [&] { program->setColor(Color(255, 0, 0, 255)); }, Call::Uniform4f, 1},
        {"opacity 1 is the start", [&] { program->setOpacity(1.0f); }, Call::Uniform1f, 0},
        {"opacity", [&] { program->setOpacity(0.25f); }, Call::Uniform1f, 1},
        {"NaN always uploads", [&] { program->setOpacity(NAN); }, Call::Uniform1f, 2},
        {"NaN again", [&] { program->setOpacity(NAN); }, Call::Uniform1f, 3},
        {"resolution", [&] { program->setResolution(Size(640, 480)); }, Call::Uniform2f, 1},
        {"same resolution", [&] { program->setResolution(Size(640, 480)); }, Call::Uniform2f, 1},
    };
    for (const auto& step : steps) {
        step.call();
        EXPECT_EQ(gl::count(step.upload), step.uploads) << step.what;
    }
    // The first setter made the program current; the others found it so.
    EXPECT_EQ(gl::count(Call::UseProgram), 1u);
    // False here means that the program was already current, not that binding failed.
    EXPECT_FALSE(program->bind());
    EXPECT_EQ(gl::count(Call::UseProgram), 1u);
    ShaderProgram::release();
    // The second release finds no program current and makes no GL call, so the total goes from 1
    // to 2 only.
    ShaderProgram::release();
    EXPECT_EQ(gl::count(Call::UseProgram), 2u);
}

// The clock counts microseconds and u_Time is in seconds since the link. Starting the clock at
// 5000 seconds shows that the uniform does not carry the absolute time.
TEST_F(ShaderGl, TimeStartsAtZeroOnEachLink)
{
    int64_t now = 5'000'000'000;
    // Set before the program is built, because linking takes its starting time from this clock.
    g_clock.set(now);
    const auto program = Program::makeProgram(Program::scriptVertexSource(), "uniform float u_Time; void main() { gl_FragColor = vec4(u_Time); }");
    ASSERT_NE(program->getUniformLocation(Program::TimeUniform), -1);
    gl::resetCounts();
    program->updateTime();
    // No time has passed, so the value is still the 0 already kept and nothing is uploaded.
    EXPECT_EQ(gl::count(Call::Uniform1f), 0u);
    g_clock.set(now += 2'000'000);
    program->updateTime();
    EXPECT_EQ(gl::count(Call::Uniform1f), 1u);

    // A relink restarts the clock and uploads the cached time once.
    const ShaderPtr fragment = program->getShaders()[1];
    // Taking the shader off and putting it back makes the program need a new link, which the next
    // bind performs.
    program->removeShader(fragment);
    program->addShader(fragment);
    ShaderProgram::release();
    gl::resetCounts();
    ASSERT_TRUE(program->bind());
    EXPECT_EQ(gl::count(Call::LinkProgram), 1u);
    EXPECT_EQ(gl::count(Call::Uniform1f), 2u); // opacity and time
    g_clock.set(now += 1'000'000);
    program->updateTime();
    float time = 0;
    glGetUniformfv(program->getProgramId(), program->getUniformLocation(Program::TimeUniform), &time);
    // One second since the relink. Had the first link's start been kept, this would read 3.
    EXPECT_NEAR(time, 1.0f, 0.01f);
    ShaderProgram::release();
}

// Both shaders compile, since a declaration is enough for that; only the link can find the missing
// body. Each bind tries the link again and returns false, and the broken program never becomes
// current.
TEST_F(ShaderGl, AFailedLinkIsRetriedAtEveryBind)
{
    auto program = std::make_shared<Program>();
    // calculatePosition is declared by the vertex main but never defined.
    EXPECT_TRUE(program->addShaderFromSourceCode(Shader::Vertex, Program::vertexSource(Program::Standard::Plain).substr(0, 104)));
    EXPECT_TRUE(program->addShaderFromSourceCode(Shader::Fragment, Program::fragmentSource(Program::Standard::Plain)));
    gl::resetCounts();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(program->bind());
        EXPECT_EQ(gl::count(Call::LinkProgram), uint32_t(i));
    }
    EXPECT_FALSE(program->isLinked());
    EXPECT_EQ(gl::count(Call::UseProgram), 0u);
    EXPECT_EQ(ShaderProgram::currentProgram(), 0u);
    EXPECT_FALSE(logLines().empty());

    // Detaching clears the identifier; attaching sets it again from the name.
    const uint64_t identifier = program->getIdentifier();
    const ShaderPtr vertex = program->getShaders()[0];
    program->removeShader(vertex);
    EXPECT_EQ(program->getIdentifier(), 0u);
    program->addShader(vertex);
    EXPECT_EQ(program->getIdentifier(), identifier);
    program->removeAllShaders();
    EXPECT_TRUE(program->getShaders().empty());
}

// A shader that fails to compile is not attached, so the program stays empty and its identifier 0.
TEST_F(ShaderGl, ACompileErrorIsLoggedAndTheShaderLeftOut)
{
    auto program = std::make_shared<Program>();
    EXPECT_FALSE(program->addShaderFromSourceCode(Shader::Fragment, "void main() { this is not glsl; }"));
    EXPECT_TRUE(program->getShaders().empty());
    EXPECT_EQ(program->getIdentifier(), 0u);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Failed to compile shader: ", 0), 0u);
    // Something must follow the prefix: the driver's own error text.
    EXPECT_GT(lines[0].size(), std::string("Failed to compile shader: ").size());

    EXPECT_FALSE(program->addShaderFromSourceFile(Shader::Fragment, "/no/such.frag"));
    EXPECT_TRUE(logged("Unable to load shader source form file '/no/such.frag'"));
}

// Unit 0 is left for the main texture, so a program takes at most three extra ones, on units 1 to
// 3. The same texture may be added more than once and takes a place each time.
TEST_F(ShaderGl, ExtraTexturesBindToUnitsOneToThree)
{
    const auto program = Program::makeStandard(Program::Standard::Textured);
    // Placed in the cache under its path, so no image file has to exist.
    g_textures.addCached("/fx/noise", std::make_shared<Texture>(std::make_shared<Image>(Size(2, 2))));
    // Off the main thread the call waits for it.
    std::thread([&] { program->addMultiTexture("/fx/noise"); }).join();
    EXPECT_TRUE(program->getMultiTextures().empty());
    pollMain();
    ASSERT_EQ(program->getMultiTextures().size(), 1u);
    const TexturePtr noise = program->getMultiTextures()[0];
    // The texture was made with neither setting asked for, so adding it is what turned on
    // smoothing and repeat.
    EXPECT_TRUE(noise->isSmooth());
    EXPECT_TRUE(noise->isRepeat());
    EXPECT_NE(noise->getId(), 0u);

    program->addMultiTexture("/fx/noise");
    program->addMultiTexture("/fx/noise");
    // One is there already, so the two calls above fill the list and this one is refused with a
    // log line.
    program->addMultiTexture("/fx/noise");
    EXPECT_EQ(program->getMultiTextures().size(), 3u);
    EXPECT_TRUE(logged("Cannot add more multi textures to shader, the max is 3"));
    program->addMultiTexture("/fx/missing");
    EXPECT_EQ(program->getMultiTextures().size(), 3u);

    gl::resetCounts();
    program->bindMultiTextures();
    // One switch for each of the three units and one more back to unit 0, where later binds are
    // meant to go.
    EXPECT_EQ(gl::count(Call::ActiveTexture), 4u);
    EXPECT_EQ(gl::count(Call::BindTexture), 3u);
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0);
    // Unit 3 is the last one filled, so finding the texture there shows that the list reached its
    // end.
    glActiveTexture(GL_TEXTURE3);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), noise->getId());
    glActiveTexture(GL_TEXTURE0);
    // The cache is global, so the entry is removed before other tests run.
    g_textures.clearCache();
}

// GL names can only be deleted where the context is current, so dropping the last reference on
// another thread must queue the deletion until the main thread polls.
TEST_F(ShaderGl, AReleasedProgramDeletesItsNamesOnTheMainThread)
{
    auto program = Program::makeStandard(Program::Standard::Plain);
    // Read now, as the program pointer is moved away below.
    const GLuint name = program->getProgramId();
    gl::resetCounts();
    // The lambda holds the only reference, and mutable lets it reset its captured copy on the
    // other thread.
    std::thread([p = std::move(program)]() mutable { p.reset(); }).join();
    EXPECT_EQ(gl::count(Call::DeleteProgram) + gl::count(Call::DeleteShader), 0u);
    pollMain();
    EXPECT_EQ(gl::count(Call::DeleteProgram), 1u);
    EXPECT_EQ(gl::count(Call::DeleteShader), 2u);
    // GL puts off deleting a program that is current. This one was never bound, so its name is
    // gone at once.
    EXPECT_FALSE(glIsProgram(name));
}
