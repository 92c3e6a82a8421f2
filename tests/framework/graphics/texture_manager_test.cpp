/*
 * Drives the global g_textures against files, downloads and a GL context, from the first lookup to
 * the release of a texture. A path lookup yields a texture whose pixels stay in memory until
 * create() uploads them; the cache then shares that object between callers, while animations are
 * also listed for poll() to advance. The tests share g_textures, g_clock and g_graphics with one
 * another, so they set the clock themselves and clear or put back what they changed. Sweeps and
 * live reload are judged by which objects survive and by counted GL calls.
 */
#include <GL/glew.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/png_fixtures.h"
#include "framework/graphics/texture_manager.h"
#include "framework/core/core_hooks.h"
#include "framework/net/http.h"
#include "graphics_test_helpers.h"

using gl::Call;
namespace fs = std::filesystem;

namespace {

class TextureManagerGl : public GlFilesTest
{
protected:
    void TearDown() override
    {
        // The manager is global: without this, a path loaded by one test would be a cache hit in
        // the next, even with another file behind it.
        g_textures.clearCache();
        GlFilesTest::TearDown();
    }

    // An animated PNG of three 2x2 frames (red 10, 20, 30), 10 ms each,
    // after a hidden default image of red 99 when asked.
    static std::string threeFrameApng(bool hiddenDefault, uint32_t numPlays)
    {
        fixtures::Apng apng{.width = 2, .height = 2};
        if (hiddenDefault)
            apng.hiddenDefault = solidPixels(2, 2, 99, 0, 0, 255);
        // Frame i has red 10 * i, so a read-back texel tells which frame it came from. The delay
        // is the fraction 10/1000 of a second.
        for (uint8_t i = 1; i <= 3; ++i)
            apng.frames.push_back({.width = 2, .height = 2, .delayNum = 10, .delayDen = 1000, .rgba = solidPixels(2, 2, 10 * i, 0, 0, 255)});
        apng.numPlays = numPlays;
        return fixtures::writeApng(apng);
    }

    // Moves the file's modification time into the future.
    static void touchLater(const fs::path& path) { fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(100)); }
};

} // namespace

// The sweep run by the application's housekeeping; no GL needed.
TEST(TextureManager, SweepKeepsWhatIsHeldOrRecent)
{
    // Sets the last-used timer so that the sweep takes the texture for a long unused one. Textures
    // made without this helper stand for recent ones.
    auto old = [](auto texture) {
        texture->getLastTimeUsed().restart(1'600'000);
        return texture;
    };
    // The local pointer is a second owner beside the cache, and that alone must save this old
    // texture. The one added as "old" below has no owner but the cache.
    const TexturePtr held = old(std::make_shared<Texture>(Size(1, 1)));
    g_textures.addCached("held", held);
    g_textures.addCached("old", old(std::make_shared<Texture>(Size(1, 1))));
    g_textures.addCached("recent", std::make_shared<Texture>(Size(1, 1)));
    g_textures.addAnimated(old(std::make_shared<AnimatedTexture>(Size(1, 1))));
    // The animated list follows the same rule: the animation added just before has no other owner
    // and must go, this one stays.
    const AnimatedTexturePtr heldAnimation = old(std::make_shared<AnimatedTexture>(Size(1, 1)));
    g_textures.addAnimated(heldAnimation);

    // The main thread's poll walks the animated list meanwhile.
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        // The bound ends the thread even if the flag were never set; normally the flag stops it as
        // soon as the sweep has returned.
        for (int i = 0; i < 100000 && !stop; ++i)
            g_textures.poll();
    });
    g_textures.releaseUnusedTextures();
    stop = true;
    // Joining before the checks ensures that nothing else walks the animated list while they read
    // it.
    poller.join();

    EXPECT_NE(g_textures.getCached("held"), nullptr);
    EXPECT_EQ(g_textures.getCached("old"), nullptr);
    EXPECT_NE(g_textures.getCached("recent"), nullptr);
    ASSERT_EQ(g_textures.getAnimated().size(), 1u);
    EXPECT_EQ(g_textures.getAnimated()[0], heldAnimation);
    // A plain TEST has no fixture to clean up after it, so the shared manager is emptied here.
    g_textures.terminate();
}

TEST_F(TextureManagerGl, CachesByResolvedPathAndGuessesThePngExtension)
{
    const fs::path file = put("images/logo.png", solidPng(2, 2, 1, 2, 3));
    const TexturePtr first = g_textures.getTexture("/images/logo");
    ASSERT_NE(first, nullptr);
    // The lookup works with the name as it was asked for, without the .png that was added to find
    // the file.
    EXPECT_EQ(g_textures.getCached("/images/logo"), first);
    EXPECT_GT(first->getLoadTime(), 0);
    EXPECT_TRUE(first->canCacheInAtlas());

    // A hit does not touch the file system.
    fs::remove(file);
    // With the file gone, these answers can come from nowhere but the cache. The doubled slash
    // resolves to the same path and so to the same entry.
    EXPECT_EQ(g_textures.getTexture("/images/logo"), first);
    EXPECT_EQ(g_textures.getTexture("/images//logo"), first);
    EXPECT_TRUE(logLines().empty());

    // The smooth flag of the call wins.
    EXPECT_TRUE(g_textures.getTexture("/images/logo", true)->isSmooth());
    // The flag is set on the one shared texture, so a call that leaves it out turns smoothing off
    // again for everyone who holds the texture.
    EXPECT_FALSE(g_textures.getTexture("/images/logo")->isSmooth());
    EXPECT_EQ(g_textures.cachedCount(), 1u);

    // Pixels wait for the first use, on the main thread.
    EXPECT_EQ(gl::count(Call::TexImage2D), 0u);
    first->create();
    EXPECT_EQ(readTexels(*first), solidPixels(2, 2, 1, 2, 3, 255));
}

TEST_F(TextureManagerGl, MissingAndCorruptFilesGiveNullAndCacheNothing)
{
    EXPECT_EQ(g_textures.getTexture("/images/none"), nullptr);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix; the reason that follows the colon is left open.
    EXPECT_EQ(lines[0].rfind("Unable to load texture '/images/none': ", 0), 0u) << lines[0];

    // Not a PNG: null, silently.
    put("images/broken.png", "\x89PNG\r\n\x1a\n garbage");
    EXPECT_EQ(g_textures.getTexture("/images/broken.png"), nullptr);
    EXPECT_EQ(logLines().size(), 1u);
    // A failure leaves no entry behind, and that is what lets a later call find a file that has
    // appeared since.
    EXPECT_EQ(g_textures.cachedCount(), 0u);

    // The next call tries again.
    put("images/none.png", solidPng(1, 1, 0, 0, 0));
    EXPECT_NE(g_textures.getTexture("/images/none"), nullptr);
}

TEST_F(TextureManagerGl, DownloadsAreServedFreshAndNeverCached)
{
    auto download = std::make_shared<HttpResult>();
    download->response = solidPng(3, 1, 7, 8, 9);
    // The hook gets the path without the /downloads/ prefix. Capturing the pointer by value keeps
    // the result alive as long as the hook.
    g_coreHooks.findDownload = [download](const std::string& path) { return path == "a.png" ? download : nullptr; };
    const TexturePtr a = g_textures.getTexture("/downloads/a.png");
    const TexturePtr b = g_textures.getTexture("/downloads/a.png");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The two calls build separate textures from the same bytes, so a changed download would never
    // be hidden by an older texture.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->getSize(), Size(3, 1));
    // Unlike a texture loaded from a file, a download has load time 0 and stays out of the atlas.
    EXPECT_EQ(a->getLoadTime(), 0);
    EXPECT_FALSE(a->canCacheInAtlas());
    EXPECT_EQ(g_textures.cachedCount(), 0u);
}

TEST_F(TextureManagerGl, AnAnimatedPngBecomesAnAnimationAdvancedByThePoll)
{
    // The animation's clock starts with the texture: at the time the steps
    // below count from, whatever an earlier test left the clock at.
    int64_t now = 2'000'000'000;
    g_clock.set(now);
    put("anim/hidden.png", threeFrameApng(true, 2));
    const TexturePtr texture = g_textures.getTexture("/anim/hidden");
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->isAnimatedTexture());
    const auto animated = std::static_pointer_cast<AnimatedTexture>(texture);
    // Three and not four: the hidden default image with red 99 is left out of the count.
    ASSERT_EQ(animated->getFramesCount(), 3u);
    ASSERT_EQ(g_textures.getAnimated().size(), 1u);
    animated->create();
    // The hidden default image is not a frame.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(readTexels(*animated->getFrames()[i])[0], 10 * (i + 1));

    // The poll steps at most every 15 ms; each step here is one frame delay.
    g_textures.poll();
    // The clock counts microseconds, so this is 15 ms. After these two polls the animation still
    // shows its first frame, and its id is the id of that frame.
    g_clock.set(now += 15'000);
    g_textures.poll();
    EXPECT_EQ(animated->getCurrentFrameIndex(), 0u);
    EXPECT_EQ(animated->getId(), animated->getFrames()[0]->getId());
    // 16 ms exceeds both the poll's 15 ms limit and the 10 ms frame delay, so one poll moves one
    // frame. Two plays of three frames make six advances: indices 1, 2, 0, 1, 2, 0.
    for (int advance = 1; advance <= 6; ++advance) {
        g_clock.set(now += 16'000);
        g_textures.poll();
        EXPECT_EQ(animated->getCurrentFrameIndex(), uint32_t(advance % 3));
    }
    EXPECT_FALSE(animated->isRunning());
    // With both plays used up, more time and another poll must leave the index where it is.
    g_clock.set(now += 16'000);
    g_textures.poll();
    EXPECT_EQ(animated->getCurrentFrameIndex(), 0u);
}

TEST_F(TextureManagerGl, FrameCountsOfAnimatedPngs)
{
    put("anim/shown.png", threeFrameApng(false, 0));
    const auto shown = g_textures.getTexture("/anim/shown.png");
    ASSERT_TRUE(shown && shown->isAnimatedTexture());
    EXPECT_EQ(std::static_pointer_cast<AnimatedTexture>(shown)->getFramesCount(), 3u);

    // An animated PNG with a single frame has nothing to advance, so it comes out as a plain
    // texture and is not listed for the poll. The one entry counted below is the three-frame file.
    fixtures::Apng single{.width = 2, .height = 2};
    single.frames.push_back({.width = 2, .height = 2, .delayNum = 1, .delayDen = 10, .rgba = solidPixels(2, 2, 5, 5, 5, 255)});
    std::istringstream data(fixtures::writeApng(single));
    const TexturePtr plain = g_textures.loadTexture(data);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isAnimatedTexture());
    EXPECT_EQ(g_textures.getAnimated().size(), 1u);
}

TEST_F(TextureManagerGl, LiveReloadRunsOneCheckAndSkipsWhatItCannotReplace)
{
    const fs::path drawnFile = put("live/drawn.png", solidPng(2, 2, 1, 1, 1));
    const fs::path pendingFile = put("live/pending.png", solidPng(2, 2, 2, 2, 2));
    const fs::path animatedFile = put("live/anim.png", threeFrameApng(false, 0));
    const TexturePtr drawn = g_textures.getTexture("/live/drawn");
    const TexturePtr pending = g_textures.getTexture("/live/pending");
    const TexturePtr animated = g_textures.getTexture("/live/anim");
    // The pending texture is deliberately not created: it stands for one that was loaded but never
    // drawn.
    drawn->create();
    animated->create();

    // Unchanged files are left alone.
    g_textures.reloadChangedTextures();
    // One upload for the drawn texture and three for the frames of the animation. A reload of
    // unchanged files would raise the count.
    EXPECT_EQ(gl::count(Call::TexImage2D), 4u);

    put("live/drawn.png", solidPng(4, 4, 50, 60, 70));
    put("live/pending.png", solidPng(8, 8, 80, 90, 100));
    put("live/anim.png", solidPng(2, 2, 0, 0, 0));
    // The rewrite may fall so close to the first write that the file times look equal; a time 100
    // seconds ahead makes the change certain to show.
    for (const auto& file : {drawnFile, pendingFile, animatedFile})
        touchLater(file);

    int64_t now = 3'000'000'000;
    g_clock.set(now);
    // Asking twice must not set up two checks. Nothing is due until the clock moves on by a second
    // and pollMain() runs.
    g_textures.liveReload();
    g_textures.liveReload();
    gl::resetCounts();
    g_clock.set(now += 1000'000);
    pollMain();
    // One check: the drawn texture uploaded once, in place.
    EXPECT_EQ(gl::count(Call::TexImage2D), 1u);
    EXPECT_EQ(drawn->getSize(), Size(4, 4));
    EXPECT_EQ(readTexels(*drawn), solidPixels(4, 4, 50, 60, 70, 255));
    // Never drawn: no GL name to upload into, the pending image is swapped.
    EXPECT_EQ(pending->getId(), 0u);
    EXPECT_EQ(pending->getSize(), Size(8, 8));
    pending->create();
    EXPECT_EQ(readTexels(*pending), solidPixels(8, 8, 80, 90, 100, 255));
    // The file now holds a still image, which cannot take the place of an animation, so the old
    // frames stay.
    EXPECT_EQ(std::static_pointer_cast<AnimatedTexture>(animated)->getFramesCount(), 3u);
}

TEST_F(TextureManagerGl, ClearCacheAndTheSweepKeepWhatIsHeld)
{
    put("a.png", solidPng(1, 1, 1, 1, 1));
    put("b.png", solidPng(1, 1, 2, 2, 2));
    const TexturePtr held = g_textures.getTexture("/a.png");
    g_textures.getTexture("/b.png");
    g_textures.clearCache();
    EXPECT_EQ(g_textures.cachedCount(), 0u);
    // Clearing drops the cache's own references only; a holder's texture stays valid, but the next
    // lookup builds a new object.
    EXPECT_EQ(held->getSize(), Size(1, 1));
    EXPECT_NE(g_textures.getTexture("/a.png"), held);

    // An oversized image is cached but stays blank.
    const int maxSize = g_graphics.getMaxTextureSize();
    g_graphics.setMaxTextureSize(4);
    put("big.png", solidPng(8, 2, 0, 0, 0));
    const TexturePtr big = g_textures.getTexture("/big.png");
    ASSERT_NE(big, nullptr);
    big->create();
    EXPECT_EQ(big->getId(), 0u);
    // The reloaded /a.png and the oversized image. The 8 wide image exceeds the limit of 4, yet it
    // has an entry and so is not loaded again on each lookup.
    EXPECT_EQ(g_textures.cachedCount(), 2u);
    g_graphics.setMaxTextureSize(maxSize);
}
