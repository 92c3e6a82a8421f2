/*
 * Tests the global g_shaders against a real GL context: registering programs by name and id,
 * loading fragment shaders from files and from strings, and binding extra uniform slots for items,
 * maps and outfits. Calls made on another thread take effect only at pollMain, while those made by
 * the test body act at once. Since the manager is shared by the whole process, the fixture
 * terminates it after each test, and the tests count on ids starting again at 1.
 */
#include <thread>

#include <fmt/format.h>

#include "framework/graphics/gl_calls.h"
#include "framework/graphics/shader_manager.h"
#include "graphics_test_helpers.h"

using Program = PainterShaderProgram;

namespace {

// Both u_ItemId and u_MapCenterCoord feed the output colour, so the GLSL compiler cannot drop them
// and their locations can be looked up. Zoom and outfit uniforms are left out on purpose for the
// empty slot checks.
constexpr const char* WaveShader = R"glsl(
    varying mediump vec2 v_TexCoord;
    uniform lowp vec4 u_Color;
    uniform sampler2D u_Tex0;
    uniform float u_ItemId;
    uniform vec2 u_MapCenterCoord;
    void main() {
        gl_FragColor = texture2D(u_Tex0, v_TexCoord + u_MapCenterCoord) * u_Color * u_ItemId;
    }
)glsl";

class ShaderManagerGl : public GlFilesTest
{
protected:
    void TearDown() override
    {
        // Goes before the base teardown, so the programs are let go while the fixture's
        // environment is still up.
        g_shaders.terminate();
        GlFilesTest::TearDown();
    }
};

} // namespace

// The name is the key: a second shader under "wave" neither replaces the first nor uses up id 2,
// which "inline" then receives. The last argument of the create calls shows up as
// useFramebuffer().
TEST_F(ShaderManagerGl, FragmentFilesGetTheExtensionAndTheFirstOfANameStays)
{
    put("shaders/wave.frag", WaveShader);
    g_shaders.createFragmentShader("wave", "/shaders/wave", false);
    const PainterShaderProgramPtr first = g_shaders.getShader("wave");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isLinked());
    EXPECT_EQ(first->getId(), 1);
    EXPECT_FALSE(first->useFramebuffer());

    // Compiled and linked again, then dropped.
    g_shaders.createFragmentShader("wave", "/shaders/wave.frag", true);
    EXPECT_EQ(g_shaders.getShader("wave"), first);
    EXPECT_EQ(g_shaders.getShaderById(2), nullptr);
    EXPECT_TRUE(logLines().empty());

    g_shaders.createFragmentShaderFromCode("inline", WaveShader, true);
    const auto second = g_shaders.getShader("inline");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->useFramebuffer());

    // Ids outside those handed out, 0 and 256 among them, must give null.
    struct Row
    {
        uint32_t id;
        PainterShaderProgramPtr program;
    } rows[] = {{0, nullptr}, {1, first}, {2, second}, {3, nullptr}, {256, nullptr}};
    for (const auto& row : rows)
        EXPECT_EQ(g_shaders.getShaderById(row.id), row.program) << row.id;
}

// A failed load leaves two log lines, the compiler's first and the manager's second. The manager's
// line names the file, with its added extension, only when the source came from one.
TEST_F(ShaderManagerGl, ABadFileLogsBothLinesAndRegistersNothing)
{
    put("shaders/bad.frag", "void main() { nope }");
    g_shaders.createFragmentShader("bad", "/shaders/bad", false);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 tests for a prefix, since the rest of the line is the driver's own
    // text.
    EXPECT_EQ(lines[0].rfind("Failed to compile shader: ", 0), 0u);
    EXPECT_EQ(lines[1], "Unable to load fragment shader 'bad' from source file '/shaders/bad.frag'");
    EXPECT_EQ(g_shaders.getShader("bad"), nullptr);

    g_shaders.createFragmentShaderFromCode("bad", "void main() { nope }", false);
    EXPECT_EQ(logLines().back(), "Unable to load fragment shader 'bad'");
    g_shaders.createFragmentShader("gone", "/shaders/gone", false);
    EXPECT_TRUE(logged("Unable to load shader source form file '/shaders/gone.frag'"));
    // None of the three failures used up an id.
    EXPECT_EQ(g_shaders.getShaderById(1), nullptr);
}

TEST_F(ShaderManagerGl, SetupStepsBindTheirSlotsAndItemsKeepTheTransform)
{
    g_shaders.createFragmentShaderFromCode("fx", WaveShader, false);
    const auto program = g_shaders.getShader("fx");
    ASSERT_NE(program, nullptr);
    // Taken before the setup calls, so the check below can show that they leave this slot alone.
    const int transform = program->getUniformLocation(Program::TransformMatrixUniform);
    ASSERT_NE(transform, -1);

    g_shaders.setupItemShader("fx");
    g_shaders.setupMapShader("fx");
    g_shaders.setupOutfitShader("fx");
    // An unknown name must be passed over without harm.
    g_shaders.setupTextShader("nothing by that name");
    EXPECT_NE(program->getUniformLocation(Program::ItemIdUniform), -1);
    EXPECT_EQ(program->getUniformLocation(Program::TransformMatrixUniform), transform);
    EXPECT_NE(program->getUniformLocation(Program::MapCenterCoordUniform), -1);
    // The shader has no such uniforms: their slots stay empty.
    EXPECT_EQ(program->getUniformLocation(Program::MapZoomUniform), -1);
    EXPECT_EQ(program->getUniformLocation(Program::OutfitIdUniform), -1);

    // The map view's upload to an empty slot does nothing.
    ASSERT_TRUE(program->bind());
    // MapZoom's location is -1 here, while MapCenterCoord's is a real one, so both kinds of upload
    // are tried.
    program->setUniformValue(Program::MapZoomUniform, 2.0f);
    program->setUniformValue(Program::MapCenterCoordUniform, 0.5f, 0.5f);
    ShaderProgram::release();
}

// Creating, adding a texture and clearing are all put off when called from another thread, and run
// in the order they were made: the texture can only be added once "empty" exists.
TEST_F(ShaderManagerGl, CallsFromTheLogicThreadRunAtTheMainThreadsPoll)
{
    put("fx/noise.png", solidPng(2, 2, 9, 9, 9));
    std::thread([] {
        g_shaders.createShader("empty", true);
        // The join comes before the checks, so they see the state after both calls were made but
        // before either has run.
        g_shaders.addMultiTexture("empty", "/fx/noise");
    }).join();
    EXPECT_EQ(g_shaders.getShader("empty"), nullptr);
    EXPECT_EQ(gl::offThreadCalls(), 0u);
    pollMain();
    const auto program = g_shaders.getShader("empty");
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->getShaders().empty());
    EXPECT_TRUE(program->useFramebuffer());
    EXPECT_EQ(program->getMultiTextures().size(), 1u);
    // Linked at its first bind.
    EXPECT_FALSE(program->isLinked());
    // Counting starts here, so the single link below can only come from bind().
    gl::resetCounts();
    program->bind();
    EXPECT_EQ(gl::count(gl::Call::LinkProgram), 1u);
    ShaderProgram::release();

    std::thread([] { g_shaders.clear(); }).join();
    // The clear is still waiting, so the program can be found until the next poll.
    EXPECT_NE(g_shaders.getShader("empty"), nullptr);
    pollMain();
    EXPECT_EQ(g_shaders.getShader("empty"), nullptr);
    EXPECT_EQ(g_shaders.getShaderById(1), nullptr);
    g_shaders.createShader("again", false);
    // Clearing also restarts the numbering. This create runs on the main thread and needs no poll.
    EXPECT_EQ(g_shaders.getShader("again")->getId(), 1);
}

// The 255 programs are registered empty and never bound, as only names and ids matter here. One
// more must be refused without wrapping round onto the ids already taken.
TEST_F(ShaderManagerGl, IdsStopAt255)
{
    for (int i = 1; i <= 255; ++i)
        g_shaders.registerShader(fmt::format("p{}", i), std::make_shared<Program>());
    EXPECT_EQ(g_shaders.getShaderById(255), g_shaders.getShader("p255"));
    EXPECT_EQ(g_shaders.getShader("p255")->getId(), 255);
    EXPECT_TRUE(logLines().empty());

    // Held in a variable so that its id can be read after the refusal: it stays 0, the value of an
    // unregistered program.
    const auto extra = std::make_shared<Program>();
    g_shaders.registerShader("p256", extra);
    EXPECT_EQ(g_shaders.getShader("p256"), nullptr);
    EXPECT_EQ(extra->getId(), 0);
    EXPECT_EQ(g_shaders.getShaderById(1), g_shaders.getShader("p1"));
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(logLines()[0], "Unable to register shader 'p256': the limit of 255 shaders is reached");
}
