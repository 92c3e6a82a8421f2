// Sprite reads, sheet loads and thing-type texture builds from several
// threads at once, with the handles reopened and the types released
// under them: no data race.
#include <atomic>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/appearances.pb.h"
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

// A 32 by 32 RGBA image with v in the three colour channels. Every fourth byte, from index 3 on,
// is set to 255 to make the pixels opaque.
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
        // The tests change the global configuration, so a copy is taken here and put back in
        // TearDown.
        m_config = g_gameConfig;
        g_graphics.setMaxTextureSize(4096);
        // Sprite id n is filled with 10 * n, so one colour byte is enough to tell which sprite a
        // reader was given.
        put("sprites.spr", spritewriter::writeSpr({solid(10), solid(20), solid(30), solid(40)}, false));
    }
    void TearDown() override
    {
        // Asynchronous loading is switched off and the pool dropped before the sprite stores are
        // unloaded, because the pool's tasks read from them. The base class goes last, as it
        // deletes the directory with the files.
        g_app.setLoadingAsyncTexture(false);
        g_asyncPool.reset();
        g_sprites.unload();
        g_spriteAppearances.unload();
        g_gameConfig = m_config;
        ThingsTest::TearDown();
    }

    // Sprite size and versions, as the tests found them.
    GameConfig m_config;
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
                // Adding t starts each reader at a different sprite, and the remainder keeps the
                // id between 1 and 4: i = 2 and t = 1 give 1 + 3 = 4.
                const int id = 1 + (i + t) % 4;
                // No image is an accepted answer while the handles change. Only an image with
                // another sprite's pixels counts as wrong: id 3 must read 30.
                if (const ImagePtr image = g_sprites.getSpriteImageAny(id, busy); image && image->getPixels()[0] != 10 * id)
                    ++wrong;
            }
        });
    for (int i = 0; i < 100; ++i)
        g_sprites.reload();
    // Set before the joins, so readers still running leave their loop early.
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(SpriteThreads, SheetLoadedOnceUnderManyReaders)
{
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setProtocolVersion(1300);
    // One sheet holds 144 sprites of 32 * 32 * 4 = 4096 bytes, which makes 589824. With every byte
    // at 7, any part of any sprite can be checked.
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
                // The ids stay within the sheet's 1 to 144 and go round it twice in 300 passes. A
                // reader may get no image while the sheet is loading, so only pixels that did
                // arrive are judged.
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
        // Two patterns in each of two phases need four sprites, and each phase's texture therefore
        // has two frames, the number the drawers check for.
        record.groups[0].patternX = 2;
        record.groups[0].phases = 2;
        record.groups[0].sprites = {1, 2, 3, 4};
        file.categories[0].push_back(record);
    }
    ASSERT_TRUE(load(file));
    ASSERT_TRUE(g_sprites.loadSpr("sprites"));
    g_asyncPool = std::make_unique<WorkerPool>(2);
    g_app.setLoadingAsyncTexture(true);
    // The sprite file was loaded before the pool and the asynchronous flag were set; this opens it
    // again with both in place.
    g_sprites.reload();

    // Starts at id 100, where the loaded items begin. The list copies shared pointers, so it owns
    // the types together with the manager.
    ThingTypeList types(g_things.getThingTypes(ThingCategory::Item).begin() + 100, g_things.getThingTypes(ThingCategory::Item).end());
    std::atomic<int> built{0};
    std::vector<std::thread> drawers;
    // Each drawer captures its own copy of the list. That keeps the types alive after the main
    // thread has cleared its list and the manager has dropped its own.
    for (int t = 0; t < 2; ++t)
        drawers.emplace_back([&built, mine = types] {
            for (int round = 0; round < 200; ++round)
                for (const ThingTypePtr& type : mine) {
                    // Held in a local so that the texture and the frames are read from one and the
                    // same entry, even if a finished build puts another in its place.
                    const PhaseTexturePtr entry = type->getTexture(round % 2);
                    if (entry->texture && entry->frames.size() == 2 && entry->frames[1].bounds.isValid())
                        ++built;
                }
        });
    // The lists let the types go while builds run.
    types.clear();
    // Drops the manager's references while the drawers are still asking for textures; init then
    // gives the fixture a started manager again.
    g_things.terminate();
    g_things.init();
    for (auto& d : drawers)
        d.join();
    g_asyncPool->waitIdle();
    // How many draws find a finished texture depends on timing, so of at most 2 * 200 * 20 = 8000
    // just one is required.
    EXPECT_GT(built, 0);
}

// The Lua thread loads the data again while the workers build textures from
// the sheets and the sprite files: every build reads the store it took,
// never one that is being emptied and refilled.
TEST_F(SpriteThreads, AppearancesReloadDuringAsynchronousBuilds)
{
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setProtocolVersion(1300);
    put("assets/s.lzma", spritewriter::writeSheet(std::vector<uint8_t>(589824, 7)));
    koravel::protobuf::appearances::Appearances appearances;
    for (uint32_t id = 100; id < 120; ++id) {
        auto* appearance = appearances.add_object();
        appearance->set_id(id);
        // Ids 100 to 119 map to sprites 1 to 20, all inside the sheet's range of 1 to 144.
        appearance->add_frame_group()->mutable_sprite_info()->add_sprite_id(id - 99);
    }
    put("assets/appearances.dat", appearances.SerializeAsString());
    const nlohmann::json catalogue = {{{"type", "appearances"}, {"file", "appearances.dat"}},
                                      {{"type", "sprite"}, {"file", "s.lzma"}, {"spritetype", 0}, {"firstspriteid", 1}, {"lastspriteid", 144}}};
    put("assets/catalog-content.json", catalogue.dump());
    put("assets/assets.json.sha256", "x");
    g_asyncPool = std::make_unique<WorkerPool>(3);
    g_app.setLoadingAsyncTexture(true);

    // Nothing waits between the rounds, so builds queued in one round may still be running when
    // the next load replaces the types and the sheets.
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(g_things.loadAppearances("/assets/"));
        // Calls through every slot, including those below 100 that have no appearance, so the list
        // must not hold null pointers.
        for (const ThingTypePtr& type : g_things.getThingTypes(ThingCategory::Item))
            type->getTexture(0);
    }
    g_asyncPool->waitIdle();
    // A build that found the sheet busy loading for another left no
    // texture; asked again, it reads the sheet the last round loaded.
    item(100)->getTexture(0);
    // The call before only asks for the build. The texture can be relied on once the pool is idle,
    // which is why it is fetched again below.
    g_asyncPool->waitIdle();
    EXPECT_TRUE(item(100)->getTexture(0)->texture) << "the last round's sheet serves";
}

TEST_F(SpriteThreads, SpriteFilesLoadAgainUnderReaders)
{
    g_gameConfig.setSpriteSize(64);
    std::vector<std::pair<std::string, std::string>> pngs;
    for (int id = 1; id <= 4; ++id)
        pngs.emplace_back(std::to_string(id), spritewriter::encodePng(64, 64, std::vector<uint8_t>(64 * 64 * 4, static_cast<uint8_t>(id))));
    put("table.cwm", spritewriter::writeCwm(4, pngs));
    g_asyncPool = std::make_unique<WorkerPool>(3);
    g_app.setLoadingAsyncTexture(true);
    ASSERT_TRUE(g_sprites.loadSpr("sprites"));

    std::atomic<bool> stop{false};
    std::atomic<int> images{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 20000 && !stop; ++i) {
                bool busy = false;
                // Only counts images and leaves the pixels alone, because the two files differ for
                // the same id: sprite 3 is filled with 30 in one and with 3 in the other.
                images += g_sprites.getSpriteImageAny(1 + (i + t) % 4, busy) ? 1 : 0;
            }
        });
    // Even rounds load the table and odd ones the sprite file, so each load replaces the other
    // kind while the readers are busy. Every one of the 60 loads must succeed.
    for (int round = 0; round < 60; ++round)
        EXPECT_TRUE(g_sprites.loadSpr(round % 2 == 0 ? "table" : "sprites"));
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_GT(images.load(), 0);
}

} // namespace
