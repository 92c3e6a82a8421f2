/*
 * Tests how an AnimatedTexture steps through its frames, asks for repaints, passes property
 * changes on and frees its GL names. Time comes from g_clock, which the fixture moves by hand, so
 * a frame's delay passes exactly when a test says so. Several tests call the texture from another
 * thread and then use pollMain to run the work that was queued for the main thread, checking the
 * state before and after it.
 */
#include <GL/glew.h>

#include <thread>

#include "framework/core/clock.h"
#include "framework/graphics/animated_texture.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/image.h"
#include "graphics_test_helpers.h"

using gl::Call;

namespace {

class AnimatedTextureGl : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        m_now = 1'000'000'000;
        g_clock.set(m_now);
    }

    void advance(int64_t ms)
    {
        // The clock counts in microseconds while frame delays are in milliseconds.
        m_now += ms * 1000;
        g_clock.set(m_now);
    }

    // Three frames of distinct colours, uploaded.
    static std::shared_ptr<AnimatedTexture> threeFrames(std::vector<uint16_t> delays, uint16_t numPlays)
    {
        std::vector<ImagePtr> images;
        // The frames have red values of 10, 20 and 30, so reading back one texel tells which frame
        // it is.
        for (uint8_t i = 0; i < 3; ++i)
            images.push_back(std::make_shared<Image>(Size(2, 2), 4, solidPixels(2, 2, 10 * (i + 1), 0, 0, 255).data()));
        auto texture = std::make_shared<AnimatedTexture>(Size(2, 2), images, std::move(delays), numPlays);
        texture->create();
        return texture;
    }

    // The frame whose name the animation carries now.
    static int frameShown(const AnimatedTexture& t)
    {
        const uint32_t index = t.getCurrentFrameIndex();
        // The animation has no name of its own to show: after an update, its id must equal that of
        // the current frame.
        EXPECT_EQ(t.getId(), t.getCurrentFrame()->getId());
        return static_cast<int>(index);
    }

    int64_t m_now = 0;
};

} // namespace

TEST_F(AnimatedTextureGl, TwoPlaysOfThreeFramesRestOnTheFirst)
{
    const auto texture = threeFrames({10, 10, 10}, 2);
    ASSERT_EQ(texture->getFramesCount(), 3u);
    EXPECT_EQ(texture->getId(), 0u);
    // The first call only takes the current frame's name.
    texture->updateAnimation();
    EXPECT_EQ(frameShown(*texture), 0);
    texture->updateAnimation();
    EXPECT_EQ(frameShown(*texture), 0);

    // Half a delay changes nothing, a whole one moves on by one frame.
    const int expected[] = {1, 2, 0, 1, 2, 0};
    int shown = 0;
    for (int step = 0; step < 6; ++step) {
        advance(5);
        texture->updateAnimation();
        EXPECT_EQ(frameShown(*texture), shown) << step;
        advance(5);
        texture->updateAnimation();
        shown = expected[step];
        EXPECT_EQ(frameShown(*texture), shown) << step;
    }
    EXPECT_FALSE(texture->isRunning());
    EXPECT_EQ(texture->getCurrentLoop(), 2u);
    // A hundred delays pass at once, yet a finished animation must not move.
    advance(1000);
    texture->updateAnimation();
    EXPECT_EQ(frameShown(*texture), 0);
    EXPECT_EQ(readTexels(*texture->getCurrentFrame())[0], 10);
}

TEST_F(AnimatedTextureGl, ZeroDelayAdvancesAtOnceAndNoPlayCountNeverStops)
{
    const auto texture = threeFrames({0, 0, 0}, 0);
    texture->updateAnimation();
    // With no delay, each update moves one frame even though the clock stands still. Thirty steps
    // are ten full loops, and a play count of 0 keeps it running.
    for (int step = 1; step <= 30; ++step) {
        texture->updateAnimation();
        EXPECT_EQ(frameShown(*texture), step % 3);
    }
    EXPECT_TRUE(texture->isRunning());

    // A user with its own position ignores the shared one.
    const auto own = threeFrames({50, 50, 50}, 1);
    const auto& frames = own->getFrames();
    // The caller holds its own index and timer, which get moves on. At 49 ms frame 2 is still due,
    // at 50 ms it wraps to 0, and the animation's shared index is not touched.
    uint32_t index = 2;
    Timer timer;
    EXPECT_EQ(own->get(index, timer), frames[2]);
    advance(49);
    EXPECT_EQ(own->get(index, timer), frames[2]);
    advance(1);
    EXPECT_EQ(own->get(index, timer), frames[0]);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(own->getCurrentFrameIndex(), 0u);
}

TEST_F(AnimatedTextureGl, EachStepAsksItsPoolToRepaint)
{
    g_drawPool.init(0);
    const auto texture = threeFrames({10, 10, 10}, 0);
    DrawPool* foreground = g_drawPool.get(DrawPoolType::FOREGROUND);
    DrawPool* map = g_drawPool.get(DrawPoolType::MAP);
    texture->updateAnimation();
    EXPECT_TRUE(foreground->takeRepaintRequest());
    // Taking a request also clears it, so a second take finds nothing.
    EXPECT_FALSE(foreground->takeRepaintRequest());
    EXPECT_FALSE(map->takeRepaintRequest());

    // Attached on the map from another thread: the reset waits for the main thread.
    advance(10);
    texture->updateAnimation();
    // Discards the request caused by this step, so that the final check on the foreground pool
    // sees only what happens after the restart.
    foreground->takeRepaintRequest();
    std::thread([&] { texture->restart(); }).join();
    EXPECT_TRUE(texture->isOnMap());
    // The move to the map is visible at once, but the index stays at 1 until pollMain runs the
    // queued reset.
    EXPECT_EQ(texture->getCurrentFrameIndex(), 1u);
    pollMain();
    EXPECT_EQ(texture->getCurrentFrameIndex(), 0u);
    advance(10);
    texture->updateAnimation();
    EXPECT_TRUE(map->takeRepaintRequest());
    EXPECT_FALSE(foreground->takeRepaintRequest());
    g_drawPool.terminate();
}

TEST_F(AnimatedTextureGl, PropertyChangesReachEveryFrameOnTheMainThread)
{
    const auto texture = threeFrames({10, 10, 10}, 0);
    // Creating the frames already made GL calls, so counting starts from zero here.
    gl::resetCounts();
    std::thread([&] {
        texture->setSmooth(true);
        texture->setSmooth(true);
        texture->setRepeat(true);
    }).join();
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_TRUE(texture->isRepeat());
    EXPECT_EQ(gl::count(Call::TexParameteri) + gl::offThreadCalls(), 0u);
    pollMain();
    // Per frame: two filter calls for the first smooth, none for the second,
    // two wrap calls.
    EXPECT_EQ(gl::count(Call::TexParameteri), 3u * 2 + 3u * 2);
    EXPECT_TRUE(texture->getCurrentFrame()->isSmooth());
}

// The animation borrows its frame's name: only the frames delete theirs.
TEST_F(AnimatedTextureGl, DestructionDeletesEveryFrameNameOnce)
{
    auto texture = threeFrames({10, 10, 10}, 0);
    texture->updateAnimation();
    ASSERT_NE(texture->getId(), 0u);
    // The names are noted now because the frames will be gone when they are checked.
    std::vector<GLuint> names;
    for (const TexturePtr& frame : texture->getFrames())
        names.push_back(frame->getId());
    gl::resetCounts();
    // Moves the last reference into the thread, so the texture is destroyed there, while its GL
    // names are deleted only when pollMain runs on the main thread.
    std::thread([t = std::move(texture)]() mutable { t.reset(); }).join();
    pollMain();
    EXPECT_EQ(gl::count(Call::DeleteTextures), 3u);
    for (GLuint name : names)
        EXPECT_FALSE(glIsTexture(name));
}

TEST_F(AnimatedTextureGl, ARefusedSizeLeavesNoFrames)
{
    // A width of 1,048,576 is refused and leaves the animation without frames; create and
    // updateAnimation must then cope with having no current frame.
    const auto texture = std::make_shared<AnimatedTexture>(Size(1 << 20, 1), std::vector<ImagePtr>{nullptr, nullptr}, std::vector<uint16_t>{1, 1});
    EXPECT_EQ(texture->getFramesCount(), 0u);
    EXPECT_EQ(texture->getCurrentFrame(), nullptr);
    texture->create();
    texture->updateAnimation();
    EXPECT_EQ(texture->getId(), 0u);
}
