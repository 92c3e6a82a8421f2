// Sprite reads, sheet loads and thing-type texture builds from several
// threads at once, with the handles reopened and the types released
// under them: no data race.
#include <atomic>
#include <thread>
#include <vector>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/sprite_appearances.h"
#include "client/things/sprite_manager.h"
#include "framework/core/globals.h"
#include "framework/core/graphical_application.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "sprite_writer/sprite_writer.h"
#include "things_test_helpers.h"

namespace {

std::vector<uint8_t> solid(uint8_t v)
{
    std::vector<uint8_t> p(32 * 32 * 4, v);
    for (size_t i = 3; i < p.size(); i += 4)
        p[i] = 255;
    return p;
}

class SpriteThreads : public ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        g_graphics.setMaxTextureSize(4096);
        put("sprites.spr", spritewriter::writeSpr({solid(10), solid(20), solid(30), solid(40)}, false));
    }
    void TearDown() override
    {
        g_app.setLoadingAsyncTexture(false);
        g_asyncPool.reset();
        g_sprites.unload();
        g_spriteAppearances.unload();
        ThingsTest::TearDown();
    }
};

TEST_F(SpriteThreads, ReadsWhileHandlesAreReopened)
{
    g_asyncPool = std::make_unique<WorkerPool>(3);
    g_app.setLoadingAsyncTexture(true);
    ASSERT_TRUE(g_sprites.loadSpr("sprites"));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 3000 && !stop; ++i) {
                bool busy = false;
                const int id = 1 + (i + t) % 4;
                if (const ImagePtr image = g_sprites.getSpriteImageAny(id, busy); image && image->getPixels()[0] != 10 * id)
                    ++wrong;
            }
        });
    for (int i = 0; i < 100; ++i)
        g_sprites.reload();
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(SpriteThreads, SheetLoadedOnceUnderManyReaders)
{
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setProtocolVersion(1300);
    std::vector<uint8_t> pixels(589824, 7);
    put("s.lzma", spritewriter::writeSheet(pixels));
    g_spriteAppearances.setPath("/");
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 144, 0, "s.lzma"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                bool busy = false;
                if (const ImagePtr image = g_spriteAppearances.getSpriteImage(1 + i % 144, busy); image && image->getPixels()[5] != 7)
                    ++wrong;
            }
        });
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(SpriteThreads, AsyncBuildsPublishToDrawingThreads)
{
    const datwriter::Layout layout{1000};
    useLayout(layout);
    datwriter::DatFile file;
    file.layout = layout;
    for (int i = 0; i < 20; ++i) {
        datwriter::Record record;
        record.groups[0].patternX = 2;
        record.groups[0].phases = 2;
        record.groups[0].sprites = {1, 2, 3, 4};
        file.categories[0].push_back(record);
    }
    ASSERT_TRUE(load(file));
    ASSERT_TRUE(g_sprites.loadSpr("sprites"));
    g_asyncPool = std::make_unique<WorkerPool>(2);
    g_app.setLoadingAsyncTexture(true);
    g_sprites.reload();

    ThingTypeList types(g_things.getThingTypes(ThingCategory::Item).begin() + 100, g_things.getThingTypes(ThingCategory::Item).end());
    std::atomic<int> built{0};
    std::vector<std::thread> drawers;
    for (int t = 0; t < 2; ++t)
        drawers.emplace_back([&built, mine = types] {
            for (int round = 0; round < 200; ++round)
                for (const ThingTypePtr& type : mine) {
                    const PhaseTexturePtr entry = type->getTexture(round % 2);
                    if (entry->texture && entry->frames.size() == 2 && entry->frames[1].bounds.isValid())
                        ++built;
                }
        });
    // The lists let the types go while builds run.
    types.clear();
    g_things.terminate();
    g_things.init();
    for (auto& d : drawers)
        d.join();
    g_asyncPool->waitIdle();
    EXPECT_GT(built, 0);
}

} // namespace
