/*
 * Runs FrameBuffer on a real GL context and checks its texture, quad coordinates, binding,
 * screenshots and texture extraction. The fixture makes the test's temporary directory the write
 * directory, so a screenshot travels from the framebuffer's texture through the worker pool into a
 * PNG there and is decoded again for comparison. The painter is shared by the tests of the suite,
 * so code that binds textures directly in GL resets the painter's texture afterwards.
 */
#include <GL/glew.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "framework/core/globals.h"
#include "framework/core/resource_manager.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "graphics_test_helpers.h"

using gl::Call;

namespace {

class FrameBufferGl : public GlFilesTest
{
protected:
    void SetUp() override
    {
        GlFilesTest::SetUp();
        // A skip in the base class returns from that function alone, so it is checked again here.
        // Without a display m_dir is still empty.
        if (IsSkipped())
            return;
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.string()));
    }

    // Fills a framebuffer with a pixel pattern that tells every position:
    // red = x, green = y (rows top first), blue 7, alpha 0 (the screenshot
    // must make it opaque).
    static void fillPattern(FrameBuffer& framebuffer)
    {
        const Size size = framebuffer.getSize();
        std::vector<uint8_t> rows(size_t(size.width()) * size.height() * 4);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // GL rows run bottom-up: store row y of the picture at height - 1 - y.
                uint8_t* p = &rows[(size_t(size.height() - 1 - y) * size.width() + x) * 4];
                // The casts wrap at 256, so positions stay distinct as long as neither side is
                // longer than 256 pixels.
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 0;
            }
        glBindTexture(GL_TEXTURE_2D, framebuffer.getTexture()->getId());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        g_painter->resetTexture();
    }

    // The screenshot is written by the worker pool: wait for its file.
    ImagePtr waitForPng(const std::string& name)
    {
        // This waits for the pool and does not poll the main dispatcher, so a screenshot asked for
        // on another thread would need pollMain() first.
        g_asyncPool->waitIdle();
        std::ifstream file(m_dir / name, std::ios::binary);
        if (!file)
            return nullptr;
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return Image::loadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
};

std::vector<float> texCoordsOf(const FrameBuffer& framebuffer)
{
    const VertexArray& t = framebuffer.getCoordsBuffer().getTextureCoordArray();
    return {t.vertices(), t.vertices() + t.size()};
}

} // namespace

TEST_F(FrameBufferGl, ResizeReplacesTheColourBufferOnlyForANewSize)
{
    auto framebuffer = std::make_shared<FrameBuffer>();
    EXPECT_NE(framebuffer->getId(), 0u);
    EXPECT_FALSE(framebuffer->isValid());
    EXPECT_TRUE(framebuffer->resize(Size(16, 8)));
    // Holding the old texture keeps its address in use, so a new texture cannot land there and
    // spoil the pointer comparison below.
    const TexturePtr first = framebuffer->getTexture();
    EXPECT_TRUE(first->isUpsideDown());
    gl::resetCounts();
    EXPECT_FALSE(framebuffer->resize(Size(16, 8)));
    EXPECT_EQ(gl::totalCount(), 0u);
    EXPECT_EQ(framebuffer->getTexture(), first);
    EXPECT_TRUE(framebuffer->resize(Size(8, 8)));
    EXPECT_NE(framebuffer->getTexture(), first);
    EXPECT_EQ(framebuffer->getSize(), Size(8, 8));
    EXPECT_FALSE(logged("Unable to setup framebuffer object"));
}

TEST_F(FrameBufferGl, PrepareCoversTheWholePictureAndFlips)
{
    auto framebuffer = std::make_shared<FrameBuffer>();
    framebuffer->resize(Size(16, 8));
    // Empty rectangles stand for the whole 16x8 picture. The twelve floats are six x, y pairs: two
    // triangles sharing the bottom left and top right corners.
    framebuffer->prepare(Rect(), Rect());
    EXPECT_TRUE(framebuffer->isValid());
    const VertexArray& v = framebuffer->getCoordsBuffer().getVertexArray();
    EXPECT_EQ(std::vector<float>(v.vertices(), v.vertices() + v.size()), (std::vector<float>{0, 0, 16, 0, 0, 8, 0, 8, 16, 0, 16, 8}));
    EXPECT_EQ(texCoordsOf(*framebuffer), (std::vector<float>{0, 0, 16, 0, 0, 8, 0, 8, 16, 0, 16, 8}));

    // The second point is inclusive: columns 2 to 5 and rows 1 to 3 make 4x3 pixels, so the
    // coordinates run from 2 to 6 and from 1 to 4. A horizontal flip exchanges 2 and 6, a vertical
    // one 1 and 4.
    const Rect src(Point(2, 1), Point(5, 3));
    framebuffer->prepare(Rect(10, 10, 4, 3), src, Color::alpha, FrameBuffer::FlipHorizontal);
    EXPECT_EQ(texCoordsOf(*framebuffer), (std::vector<float>{6, 1, 2, 1, 6, 4, 6, 4, 2, 1, 2, 4}));
    framebuffer->prepare(Rect(10, 10, 4, 3), src, Color::alpha, FrameBuffer::FlipVertical);
    EXPECT_EQ(texCoordsOf(*framebuffer), (std::vector<float>{2, 4, 6, 4, 2, 1, 2, 1, 6, 4, 6, 1}));
    framebuffer->prepare(Rect(10, 10, 4, 3), src, Color::alpha, 9);
    EXPECT_EQ(texCoordsOf(*framebuffer), (std::vector<float>{2, 1, 6, 1, 2, 4, 2, 4, 6, 1, 6, 4}));
}

// A bind with a colour fills through the blending in place: the old picture
// shows through a half-transparent fill.
TEST_F(FrameBufferGl, BindClearsOrFillsAndReleaseRestoresThePainter)
{
    g_painter->setResolution(Size(100, 50));
    auto framebuffer = std::make_shared<FrameBuffer>();
    framebuffer->resize(Size(4, 4));
    framebuffer->bind();
    EXPECT_EQ(g_painter->getResolution(), Size(4, 4));
    EXPECT_EQ(FrameBuffer::boundFbo(), framebuffer->getId());
    g_painter->clear(Color(0, 0, 255, 255));
    framebuffer->release();
    EXPECT_EQ(g_painter->getResolution(), Size(100, 50));
    EXPECT_EQ(g_painter->getProjectionMatrix(), Painter::makeProjection(Size(100, 50)));
    EXPECT_EQ(FrameBuffer::boundFbo(), 0u);

    // Red at alpha 128 over opaque blue gives 255 * 128 / 255 = 128 red and 255 * 127 / 255 = 127
    // blue; the tolerance of 2 allows for rounding.
    framebuffer->prepare(Rect(), Rect(), Color(255, 0, 0, 128));
    framebuffer->bind();
    framebuffer->release();
    const std::vector<uint8_t> texels = readTexels(*framebuffer->getTexture());
    EXPECT_NEAR(texels[0], 128, 2);
    EXPECT_NEAR(texels[2], 127, 2);

    // The transparent colour clears instead. Had it been blended like the fill above, blue would
    // have stayed near 127 rather than dropping to 0.
    framebuffer->prepare(Rect(), Rect(), Color::alpha);
    framebuffer->bind();
    framebuffer->release();
    EXPECT_EQ(readTexels(*framebuffer->getTexture())[2], 0);
    g_painter->resetState();
    g_painter->resetTexture();
}

TEST_F(FrameBufferGl, AScreenshotReadsFromTheScaledOffsetAndIsOpaque)
{
    auto framebuffer = std::make_shared<FrameBuffer>();
    framebuffer->resize(Size(160, 128));
    fillPattern(*framebuffer);

    framebuffer->doScreenshot("whole.png", 0, 0);
    const ImagePtr whole = waitForPng("whole.png");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->getSize(), Size(160, 128));

    // The offset comes off the size: 160 - 96 = 64 wide and 128 - 96 = 32 high. Of the 96 dropped
    // columns 32 lie to the left and 64 to the right, and picture rows 32 to 63 are kept.
    framebuffer->doScreenshot("offset.png", 96, 96);
    const ImagePtr image = waitForPng("offset.png");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getSize(), Size(64, 32));
    // The read starts at (32, 64) in GL's bottom-up rows; the PNG is top row
    // first: its row r is the framebuffer's GL row 64 + (31 - r).
    for (const auto& [x, r] : {std::pair{0, 0}, {63, 0}, {10, 31}, {40, 17}}) {
        const uint8_t* p = &image->getPixels()[(size_t(r) * 64 + x) * 4];
        const int glRow = 64 + (31 - r);
        // For x = 40 and r = 17 the GL row is 64 + 14 = 78, so red is 32 + 40 = 72 and green 127 -
        // 78 = 49.
        EXPECT_EQ(p[0], 32 + x) << x << "," << r;
        EXPECT_EQ(p[1], 127 - glRow) << x << "," << r;
        EXPECT_EQ(p[2], 7);
        EXPECT_EQ(p[3], 255);
    }
}

TEST_F(FrameBufferGl, ScreenshotsThatCannotBeTakenWriteNothing)
{
    auto framebuffer = std::make_shared<FrameBuffer>();
    framebuffer->resize(Size(64, 64));

    gl::resetCounts();
    framebuffer->doScreenshot("", 0, 0);
    framebuffer->doScreenshot("wide.png", 64, 0);
    framebuffer->doScreenshot("tall.png", 0, 200);
    EXPECT_EQ(gl::count(Call::ReadPixels), 0u);
    EXPECT_TRUE(logged("the offset (64, 0) leaves nothing of the 64x64 framebuffer"));
    EXPECT_TRUE(logged("the offset (0, 200) leaves nothing"));

    // Asked from another thread, then the framebuffer goes before the main
    // thread reads it.
    std::thread([&] { framebuffer->doScreenshot("late.png", 0, 0); }).join();
    // This drops the last owner while the request still waits in the main dispatcher; pollMain()
    // then runs it and it finds the framebuffer gone.
    framebuffer.reset();
    pollMain();
    EXPECT_TRUE(logged("the framebuffer was destroyed before its pixels were read"));

    // An object on the stack has no shared owner through which a screenshot could follow its
    // lifetime, so the request is refused.
    FrameBuffer unshared;
    unshared.resize(Size(8, 8));
    unshared.doScreenshot("unshared.png", 0, 0);
    EXPECT_TRUE(logged("the framebuffer is not shared"));
    g_asyncPool->waitIdle();
    for (const char* name : {"wide.png", "tall.png", "late.png", "unshared.png"})
        EXPECT_FALSE(std::filesystem::exists(m_dir / name)) << name;
}

TEST_F(FrameBufferGl, ExtractTextureCopiesThePicture)
{
    auto framebuffer = std::make_shared<FrameBuffer>();
    framebuffer->resize(Size(4, 2));
    framebuffer->bind();
    g_painter->clear(Color(10, 20, 30, 255));
    framebuffer->release();
    const TexturePtr copy = framebuffer->extractTexture();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isUpsideDown());
    // Without a GL id readTexels() returns zeros, so the copy is created before it is read.
    copy->create();
    const std::vector<uint8_t> texels = readTexels(*copy);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
    g_painter->resetTexture();
}
