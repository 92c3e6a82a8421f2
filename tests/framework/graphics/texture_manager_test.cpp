// The texture cache's sweep, run by the application's housekeeping.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "framework/graphics/animated_texture.h"
#include "framework/graphics/texture_manager.h"

namespace {

TEST(TextureManager, SweepKeepsWhatIsHeldOrRecent)
{
    auto old = [](auto texture) {
        texture->getLastTimeUsed().restart(1'600'000);
        return texture;
    };
    const TexturePtr held = old(std::make_shared<Texture>(Size(1, 1)));
    g_textures.addCached("held", held);
    g_textures.addCached("old", old(std::make_shared<Texture>(Size(1, 1))));
    g_textures.addCached("recent", std::make_shared<Texture>(Size(1, 1)));
    g_textures.addAnimated(old(std::make_shared<AnimatedTexture>(Size(1, 1))));
    const AnimatedTexturePtr heldAnimation = old(std::make_shared<AnimatedTexture>(Size(1, 1)));
    g_textures.addAnimated(heldAnimation);

    // The main thread's poll walks the animated list meanwhile.
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        for (int i = 0; i < 100000 && !stop; ++i)
            g_textures.poll();
    });
    g_textures.releaseUnusedTextures();
    stop = true;
    poller.join();

    EXPECT_NE(g_textures.getCached("held"), nullptr);
    EXPECT_EQ(g_textures.getCached("old"), nullptr);
    EXPECT_NE(g_textures.getCached("recent"), nullptr);
    ASSERT_EQ(g_textures.getAnimated().size(), 1u);
    EXPECT_EQ(g_textures.getAnimated()[0], heldAnimation);
    g_textures.terminate();
}

} // namespace
