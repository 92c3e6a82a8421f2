/*
 * Drives the shared g_painter on a live GL context and checks it in three ways: GL state read
 * back, counts of GL calls, and pixels read from a framebuffer. The painter outlives a test and
 * skips calls that would change nothing, so the fixture neutralises it after each test. Call
 * counts are cleared just before the step under test, which keeps setup calls out of them. The
 * blending test works out its expected colours on the CPU and allows a small rounding difference.
 */
#include <GL/glew.h>

#include <array>
#include <vector>

#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "graphics_test_helpers.h"

using gl::Call;

namespace {

using Rgba = std::array<int, 4>;

class PainterGl : public GlTest
{
protected:
    // An equal resolution is skipped by setResolution, so one left behind could turn the next
    // test's call into a no-op. The size (-1, -1) matches none that the tests set.
    void TearDown() override
    {
        g_painter->resetState();
        g_painter->setResolution(Size(-1, -1));
    }

    // The pixel at (x, y), top row first, of a framebuffer's colour texture.
    static Rgba pixelOf(FrameBuffer& framebuffer, int x, int y)
    {
        std::array<uint8_t, 4> rgba{};
        framebuffer.internalBind();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // GL counts rows from the bottom, hence the flip: in an 8 pixel high buffer, y = 4 reads
        // row 8 - 1 - 4 = 3.
        glReadPixels(x, framebuffer.getSize().height() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        framebuffer.internalRelease();
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    static void fill(const Rect& rect, const Color& color)
    {
        CoordsBuffer quad;
        quad.addRect(rect);
        g_painter->setColor(color);
        g_painter->drawCoords(quad);
    }
};

void expectNear(const Rgba& actual, const Rgba& expected, const char* what)
{
    // Blending is rounded to 8 bits by the driver, so a channel may differ by up to 2 from the
    // computed value.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 2) << what << " channel " << i;
}

} // namespace

TEST_F(PainterGl, ClipRectsFlipAgainstTheResolution)
{
    g_painter->setResolution(Size(800, 600));
    // Both corners are inclusive, so this is 100 wide and 50 high. GL measures the scissor box
    // from the bottom edge: 600 - (20 + 50) = 530.
    g_painter->setClipRect(Rect(Point(10, 20), Point(109, 69)));
    std::array<GLint, 4> box{};
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    EXPECT_EQ(box, (std::array<GLint, 4>{10, 530, 100, 50}));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));

    gl::resetCounts();
    g_painter->setClipRect(Rect(Point(10, 20), Point(109, 69)));
    EXPECT_EQ(gl::totalCount(), 0u) << "an equal clip rect is not sent again";
    g_painter->setClipRect(Rect(Point(10, 20), Point(50, 69)));
    EXPECT_EQ(gl::count(Call::Scissor), 1u) << "one with the same corner is";

    g_painter->setClipRect(Rect());
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(PainterGl, ResetOfANeutralPainterMakesNoGlCall)
{
    g_painter->setResolution(Size(64, 64));
    g_painter->setCompositionMode(CompositionMode::Multiply);
    g_painter->setClipRect(Rect(0, 0, 5, 5));
    g_painter->setAlphaWriting(true);
    g_painter->setBlendEquation(0x800B);
    // The first reset has real work to undo; the counted one below then finds nothing left to
    // change.
    g_painter->resetState();
    EXPECT_EQ(g_painter->getCompositionMode(), CompositionMode::Normal);
    EXPECT_FALSE(g_painter->getClipRect().isValid());
    gl::resetCounts();
    g_painter->resetState();
    EXPECT_EQ(gl::totalCount(), 0u);

    // A mode past the table is kept and changes no blending.
    g_painter->setCompositionMode(static_cast<CompositionMode>(6));
    EXPECT_EQ(gl::count(Call::BlendFunc) + gl::count(Call::BlendFuncSeparate), 0u);
    EXPECT_EQ(static_cast<int>(g_painter->getCompositionMode()), 6);
}

TEST_F(PainterGl, ResolutionAndProjection)
{
    g_painter->setResolution(Size(200, 100));
    EXPECT_EQ(g_painter->getProjectionMatrix(), Painter::makeProjection(Size(200, 100)));
    // With row vectors, x maps to 0.01x - 1 and y to -0.02y + 1. Pixel (0, 0) lands on (-1, 1) and
    // (200, 100) on (1, -1), so y runs downwards.
    EXPECT_EQ(Painter::makeProjection(Size(200, 100)).elements(), (std::array<float, 9>{0.01f, 0, 0, 0, -0.02f, 0, -1, 1, 1}));

    gl::resetCounts();
    const Matrix3 other({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The size alone decides whether there is work: with an unchanged size the matrix passed in is
    // ignored, as the check below shows.
    g_painter->setResolution(Size(200, 100), other);
    EXPECT_EQ(gl::totalCount(), 0u);
    EXPECT_EQ(g_painter->getProjectionMatrix(), Painter::makeProjection(Size(200, 100)));

    g_painter->setResolution(Size(50, 50), other);
    EXPECT_EQ(g_painter->getProjectionMatrix(), other);
    EXPECT_EQ(gl::count(Call::Viewport), 1u);
}

TEST_F(PainterGl, TexturedDrawsNeedABoundTexture)
{
    // Without an image the texture has id 0, so the textured quad below has nothing to sample and
    // is dropped before it reaches GL.
    Texture blank;
    g_painter->setTexture(&blank);
    EXPECT_EQ(g_painter->getTexture(), 0u);
    CoordsBuffer quad;
    quad.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 4, 4));
    gl::resetCounts();
    g_painter->drawCoords(quad);
    g_painter->drawCoords(CoordsBuffer());
    EXPECT_EQ(gl::totalCount(), 0u);
}

// A known source over a known destination, read back from a framebuffer.
TEST_F(PainterGl, EachCompositionModeBlendsAsItsTableSays)
{
    const Color dst(200, 100, 50, 255);
    const Color src(100, 150, 200, 128);
    const auto blend = [](float s, float d, float sf, float df) { return std::min(255.0f, s * sf + d * df); };
    struct Case
    {
        CompositionMode mode;
        Rgba expected;
    };
    const float sa = 128 / 255.0f;
    // Computes the three colour channels from factors that may depend on source and destination;
    // alpha stays 0 and is filled in below. For Normal, red is 100 * 0.502 + 200 * 0.498 = 149.8,
    // rounded to 150.
    const auto rgb = [&](auto factorS, auto factorD) {
        Rgba out{};
        const std::array<float, 3> s{100, 150, 200}, d{200, 100, 50};
        for (size_t i = 0; i < 3; ++i)
            out[i] = int(blend(s[i], d[i], factorS(s[i], d[i]), factorD(s[i], d[i])) + 0.5f);
        return out;
    };
    Case cases[] = {
        {CompositionMode::Normal, rgb([&](float, float) { return sa; }, [&](float, float) { return 1 - sa; })},
        {CompositionMode::Multiply, rgb([](float, float d) { return d / 255; }, [&](float, float) { return 1 - sa; })},
        {CompositionMode::Addition, rgb([](float s, float) { return 1 - s / 255; }, [](float s, float) { return 1 - s / 255; })},
        {CompositionMode::Replace, {100, 150, 200, 128}},
        {CompositionMode::Underlay, rgb([](float, float) { return 0.0f; }, [](float, float) { return 1.0f; })},
        {CompositionMode::Modulate, rgb([](float, float) { return 0.0f; }, [](float s, float) { return s / 255; })},
    };
    // Alpha: Normal adds both (one, one); the others use their colour factors.
    cases[0].expected[3] = 255;
    cases[1].expected[3] = int(128 * 1.0f + 255 * (1 - sa) + 0.5f);
    // 383 * (1 - 128 / 255) = 190.7, rounded to 191. Replace needs no line here, since its literal
    // already carries the source alpha.
    cases[2].expected[3] = int(std::min(255.0f, 128 * (1 - sa) + 255 * (1 - sa)) + 0.5f);
    cases[4].expected[3] = 255;
    cases[5].expected[3] = int(255 * sa + 0.5f);

    auto framebuffer = std::make_shared<FrameBuffer>();
    framebuffer->resize(Size(8, 8));
    for (const Case& c : cases) {
        framebuffer->bind();
        // Replace writes the destination colour exactly, whatever the previous case left in the
        // buffer.
        g_painter->setCompositionMode(CompositionMode::Replace);
        fill(Rect(0, 0, 8, 8), dst);
        g_painter->setCompositionMode(c.mode);
        fill(Rect(0, 0, 8, 8), src);
        framebuffer->release();
        g_painter->setCompositionMode(CompositionMode::Normal);
        expectNear(pixelOf(*framebuffer, 4, 4), c.expected, std::to_string(int(c.mode)).c_str());
    }
}
