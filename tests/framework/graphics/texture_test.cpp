/*
 * Follows a texture from construction to the deletion of its GL name, counting GL calls on the
 * way. An image waits in the texture until create() uploads it, and GL work asked for on another
 * thread is held until pollMain() runs it on the main thread. The thread tests therefore act,
 * check that GL was not touched, poll, and check again. The call counters are shared, so
 * gl::resetCounts() marks where a count begins, and the global maximum size is put back after a
 * change.
 */
#include <GL/glew.h>

#include <thread>

#include "framework/core/event_dispatcher.h"
#include "framework/core/stats.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture_manager.h"
#include "graphics_test_helpers.h"
#include "log_since.h"

using gl::Call;

namespace {

ImagePtr solidImage(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    // The pixel vector is a temporary that dies with this statement, so the pointer is good only
    // during the constructor call.
    return std::make_shared<Image>(Size(w, h), 4, solidPixels(w, h, r, g, b, a).data());
}

// For the main thread: elsewhere create() would merely ask for the upload, and the texture would
// come back without a GL name.
TexturePtr uploaded(int w, int h)
{
    auto texture = std::make_shared<Texture>(solidImage(w, h, 1, 2, 3));
    texture->create();
    return texture;
}

// Leaves the texture bound. A test that counts binds must do so before calling this, and the
// mipmap test relies on the binding for its next query.
GLint parameter(const Texture& t, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, t.getId());
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

const char* const SizeError = "Loading texture with size {}x{} failed, the maximum size allowed by the graphics card is {}x{}, to "
                              "prevent crashes the texture will be displayed as a blank texture";

} // namespace

// Before start-up the maximum size is -1: every size is refused.
TEST(TextureBeforeStartUp, IdsAreConsecutiveAndEverySizeIsRefused)
{
    // Once another test in the same process has started graphics, the limit is no longer -1 and
    // the case cannot be shown.
    if (g_graphics.getMaxTextureSize() != -1)
        GTEST_SKIP() << "graphics was started in this process";
    // The absolute id is known only if no texture was made before; otherwise just the step of one
    // between neighbours is checked.
    const bool firstOfProcess = g_stats.texturesCreated == 0;
    const size_t mark = logMark();
    Texture a(solidImage(2, 2, 9, 9, 9));
    Texture b;
    if (firstOfProcess) {
        EXPECT_EQ(a.getUniqueId(), 65535u);
    }
    EXPECT_EQ(b.getUniqueId(), a.getUniqueId() + 1);
    EXPECT_NE(a.hash(), b.hash());

    // A refused image leaves size -1x-1 and is dropped at once, so nothing is left for create() to
    // upload. The second texture has no image and adds no log line.
    EXPECT_EQ(a.getSize(), Size(-1, -1));
    EXPECT_FALSE(a.hasPendingImage());
    const auto lines = logSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], fmt::format(fmt::runtime(SizeError), 2, 2, -1, -1));

    // Made off the main thread or not, released before start-up: nothing is posted.
    const int destroyed = g_stats.texturesDestroyed;
    // The destructor runs on the other thread before join() returns, so the count has already gone
    // up without a poll.
    std::thread([] { Texture t; }).join();
    EXPECT_EQ(g_stats.texturesDestroyed, destroyed + 1);
}

class TextureGl : public GlTest
{
};

TEST_F(TextureGl, OversizedImageLogsTheSizeAndNeverUploads)
{
    const int maxSize = g_graphics.getMaxTextureSize();
    g_graphics.setMaxTextureSize(2048);
    // One side over the limit is enough: the height of 1024 would fit, the width of 4096 does not.
    auto wide = std::make_shared<Texture>(std::make_shared<Image>(Size(4096, 1024)));
    wide->create();
    EXPECT_EQ(wide->getSize(), Size(-1, -1));
    EXPECT_EQ(wide->getId(), 0u);
    EXPECT_EQ(gl::count(Call::TexImage2D), 0u);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], fmt::format(fmt::runtime(SizeError), 4096, 1024, 2048, 2048));

    // The limit itself is allowed: exactly 2048 on both sides uploads.
    auto largest = std::make_shared<Texture>(std::make_shared<Image>(Size(2048, 2048)));
    EXPECT_EQ(largest->getSize(), Size(2048, 2048));
    largest->create();
    EXPECT_NE(largest->getId(), 0u);
    EXPECT_EQ(gl::count(Call::TexImage2D), 1u);
    g_graphics.setMaxTextureSize(maxSize);
}

TEST_F(TextureGl, MadeOnAnotherThreadUploadsOnFirstUseAndKeepsItsHash)
{
    TexturePtr texture;
    // The constructor touches no GL, which is what allows loading on worker threads. The join
    // makes it sound to read the pointer afterwards.
    std::thread([&] { texture = std::make_shared<Texture>(solidImage(3, 2, 10, 20, 30, 40)); }).join();
    EXPECT_EQ(gl::count(Call::GenTextures), 0u);
    EXPECT_EQ(gl::offThreadCalls(), 0u);
    EXPECT_TRUE(texture->hasPendingImage());
    EXPECT_EQ(texture->getId(), 0u);
    // Taken before the upload to show that the hash does not depend on the GL name, which changes
    // from 0 later on.
    const uint64_t hash = texture->hash();

    // A create asked on another thread runs at the main thread's next poll.
    std::thread([&] { texture->create(); }).join();
    EXPECT_EQ(texture->getId(), 0u);
    pollMain();
    EXPECT_NE(texture->getId(), 0u);
    EXPECT_FALSE(texture->hasPendingImage());
    EXPECT_EQ(gl::count(Call::TexImage2D), 1u);
    EXPECT_EQ(gl::offThreadCalls(), 0u);
    EXPECT_EQ(texture->hash(), hash);
    EXPECT_EQ(readTexels(*texture), solidPixels(3, 2, 10, 20, 30, 40));
    // Nearest filtering and clamped edges are what a texture gets when neither smooth nor repeat
    // was set.
    EXPECT_EQ(parameter(*texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(*texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

    // Once uploaded it does nothing more.
    texture->create();
    EXPECT_EQ(gl::count(Call::TexImage2D), 1u);
}

// Odd widths: rows of 1 to 3 byte pixels are packed, not 4-byte aligned.
// One and two byte pixels keep their first channel only (a red texture).
TEST_F(TextureGl, EveryPixelFormatUploadsItsChannels)
{
    // In the 3-byte case a row is 9 bytes, so the second row starts at byte 9 with the value 10.
    // Read with 4-byte alignment it would start at byte 12, and the last pixel would be wrong;
    // checking the first and last texel catches that.
    struct Case
    {
        int bpp;
        std::vector<uint8_t> pixels; // 3 x 2
        std::vector<uint8_t> first, last; // RGBA read back
    } cases[] = {
        {1, {10, 20, 30, 40, 50, 60}, {10, 0, 0, 255}, {60, 0, 0, 255}},
        {2, {10, 1, 20, 2, 30, 3, 40, 4, 50, 5, 60, 6}, {10, 0, 0, 255}, {60, 0, 0, 255}},
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, {1, 2, 3, 255}, {16, 17, 18, 255}},
        {4, std::vector<uint8_t>(24, 77), {77, 77, 77, 77}, {77, 77, 77, 77}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        Texture texture(std::make_shared<Image>(Size(3, 2), c.bpp, c.pixels.data()));
        texture.create();
        const auto texels = readTexels(texture);
        // 3 x 2 texels of four bytes, whatever the source format; this also guards the iterator
        // arithmetic below.
        ASSERT_EQ(texels.size(), 24u);
        EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), c.first);
        EXPECT_EQ(std::vector<uint8_t>(texels.end() - 4, texels.end()), c.last);
    }
}

TEST_F(TextureGl, PropertyChangesOffTheMainThreadWaitForItsPoll)
{
    const TexturePtr texture = uploaded(4, 4);
    gl::resetCounts();
    std::thread([&] {
        texture->setSmooth(true);
        texture->setRepeat(true);
    }).join();
    // The bits change at once, the GL state only on the main thread.
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_TRUE(texture->isRepeat());
    // Must come before the first parameter() call, which binds the texture itself.
    EXPECT_EQ(gl::count(Call::TexParameteri) + gl::count(Call::BindTexture) + gl::offThreadCalls(), 0u);
    EXPECT_EQ(parameter(*texture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    pollMain();
    // Two calls for the filters, minifying and magnifying, and two for the wrap modes of both
    // axes.
    EXPECT_EQ(gl::count(Call::TexParameteri), 4u);
    EXPECT_EQ(parameter(*texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(*texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(*texture, GL_TEXTURE_WRAP_T), GL_REPEAT);

    // Unchanged values cost nothing; a texture without a name only flips the bit.
    gl::resetCounts();
    texture->setSmooth(true);
    texture->setRepeat(true);
    // Without a GL name there is nothing to set yet; the flag is kept and create() applies it, as
    // the last check shows.
    Texture pending(solidImage(2, 2, 0, 0, 0));
    pending.setSmooth(true);
    pending.allowAtlasCache();
    EXPECT_TRUE(pending.isSmooth());
    EXPECT_TRUE(pending.canCacheInAtlas());
    pollMain();
    EXPECT_EQ(gl::count(Call::TexParameteri) + gl::count(Call::BindTexture), 0u);
    pending.create();
    EXPECT_EQ(parameter(pending, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
}

TEST_F(TextureGl, AFilterChangeOfAnAtlasTextureDropsItsRegionsNotItsFilters)
{
    const TexturePtr texture = uploaded(8, 8);
    texture->allowAtlasCache();
    EXPECT_TRUE(texture->canCacheInAtlas());
    // The regions are compared only as addresses, so two distinct non-null pointers will do in
    // place of real ones. They must never be followed.
    int placeholder[2];
    texture->setAtlasRegion(0, reinterpret_cast<AtlasRegion*>(&placeholder[0]));
    texture->setAtlasRegion(1, reinterpret_cast<AtlasRegion*>(&placeholder[1]));
    gl::resetCounts();
    texture->setSmooth(true);
    EXPECT_EQ(texture->getAtlasRegion(0), nullptr);
    EXPECT_EQ(texture->getAtlasRegion(1), nullptr);
    // The texture has a GL name, yet its own filters are left as they were: for an atlas texture
    // the change takes effect by giving up its places in the atlas.
    EXPECT_EQ(gl::count(Call::TexParameteri), 0u);
}

TEST_F(TextureGl, MipmapsAskedBeforeTheUploadAreBuiltWithIt)
{
    auto texture = std::make_shared<Texture>(solidImage(8, 8, 5, 5, 5));
    // Before the upload this is merely a wish: hasMipmaps() is true at once, but the levels are
    // generated in create().
    texture->buildHardwareMipmaps();
    EXPECT_TRUE(texture->hasMipmaps());
    EXPECT_EQ(gl::count(Call::GenerateMipmap), 0u);
    texture->create();
    EXPECT_EQ(gl::count(Call::GenerateMipmap), 1u);
    EXPECT_EQ(parameter(*texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    // Widths halve from 8 to 4, 2 and 1, so level 3 is one texel wide. The query reads the texture
    // that parameter() has just left bound.
    GLint level3 = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &level3);
    EXPECT_EQ(level3, 1);

    // Mipmaps from the image: one upload per halved level.
    gl::resetCounts();
    // With the flag set, the levels 4x4, 2x2 and 1x1 are each uploaded from the image, which makes
    // three calls.
    Texture fromImage(solidImage(4, 4, 1, 1, 1), true);
    fromImage.create();
    EXPECT_EQ(gl::count(Call::TexImage2D), 3u);
    EXPECT_TRUE(fromImage.buildsMipmaps());
}

TEST_F(TextureGl, EveryNameIsDeletedOnceOnTheMainThreadAndNotAfterShutdown)
{
    TexturePtr texture = uploaded(2, 2);
    const GLuint name = texture->getId();
    gl::resetCounts();
    // Moving the pointer into the lambda makes the thread the last owner, so the destructor runs
    // there. The lambda is mutable because reset() changes its capture.
    std::thread([t = std::move(texture)]() mutable { t.reset(); }).join();
    EXPECT_EQ(gl::count(Call::DeleteTextures), 0u);
    EXPECT_TRUE(glIsTexture(name));
    pollMain();
    EXPECT_EQ(gl::count(Call::DeleteTextures), 1u);
    EXPECT_FALSE(glIsTexture(name));

    // A framebuffer colour texture: a name at once, blank RGBA storage.
    auto blank = std::make_shared<Texture>(Size(16, 8));
    EXPECT_NE(blank->getId(), 0u);
    EXPECT_EQ(readTexels(*blank).size(), 16u * 8 * 4);
    const GLuint blankName = blank->getId();

    // After this, releasing a texture no longer posts a deletion, so the name is still there after
    // the poll.
    g_graphics.terminate();
    gl::resetCounts();
    std::thread([t = std::move(blank)]() mutable { t.reset(); }).join();
    pollMain();
    EXPECT_EQ(gl::count(Call::DeleteTextures), 0u);
    EXPECT_TRUE(glIsTexture(blankName));
}
