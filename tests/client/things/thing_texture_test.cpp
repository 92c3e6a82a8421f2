/*
 * Builds the texture atlases of thing types from a small sprite file and checks their pixels,
 * frames and lifetime. composeAtlas is called directly where the layout matters, while getTexture
 * goes through the worker queue and needs a second call once the workers are done. Each test loads
 * its types with loadTypes after the fixture has loaded the sprites. The tests rely on global
 * state, namely the sprite store, the type lists and the worker pool, and the one that swaps the
 * pool puts it back.
 */
#include <future>
#include <thread>

#include "client/async_textures.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/sprite_manager.h"
#include "framework/core/clock.h"
#include "framework/core/globals.h"
#include "framework/core/graphical_application.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "sprite_writer/sprite_writer.h"
#include "things_test_helpers.h"

namespace {

using Pixels = std::vector<uint8_t>;
using datwriter::FrameGroup;
using datwriter::Record;

// A 32 x 32 sprite of one colour with its top-left q x q pixels left transparent.
Pixels sprite(uint8_t r, uint8_t g, uint8_t b, int q = 0)
{
    // Zero-filled, so the pixels skipped below stay fully transparent.
    Pixels p(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // q = 2 leaves 4 clear pixels and q = 8 leaves 64.
            if (x < q && y < q)
                continue;
            uint8_t* px = &p[(static_cast<size_t>(y) * 32 + x) * 4];
            px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
        }
    return p;
}

// Four quadrants: red, green, blue, yellow.
Pixels quadrants()
{
    Pixels p(32 * 32 * 4);
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Pixel (20, 2) gives (2 / 16) * 2 + 20 / 16 = 1, green; (2, 20) gives 2, blue.
            const auto& c = colours[(y / 16) * 2 + x / 16];
            uint8_t* px = &p[(static_cast<size_t>(y) * 32 + x) * 4];
            px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
        }
    return p;
}

// There is no range check, so x and y must lie inside the image.
Pixels pixelAt(const Image& image, int x, int y)
{
    const auto* p = &image.getPixels()[(static_cast<size_t>(y) * image.getWidth() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

class ThingTextureTest : public ThingsTest
{
protected:
    // The first request queues the build on the workers; once they are done
    // the next one gets what was built.
    static PhaseTexturePtr built(const ThingTypePtr& type, int phase)
    {
        // The result is dropped on purpose: this call only starts the build.
        type->getTexture(phase);
        asynctextures::settle();
        return type->getTexture(phase);
    }
    void SetUp() override
    {
        ThingsTest::SetUp();
        g_gameConfig.setSpriteSize(32);
        g_graphics.setMaxTextureSize(4096);
        // Sprites 1-4: solid red, green, blue, white with a 2 x 2 hole; 5: quadrants; 6: grey.
        put("sprites.spr", spritewriter::writeSpr({sprite(255, 0, 0), sprite(0, 255, 0), sprite(0, 0, 255), sprite(255, 255, 255, 2), quadrants(),
                                                   sprite(90, 90, 90, 8)},
                                                  false));
        // Has to succeed before any type is built, since the atlases take their pixels from this
        // file.
        ASSERT_TRUE(g_sprites.loadSpr("sprites"));
    }
    void TearDown() override
    {
        g_sprites.unload();
        ThingsTest::TearDown();
    }
    // Loads one item (id 100) and one creature (id 1) of these groups.
    void loadTypes(const FrameGroup& item, const FrameGroup& creature = {})
    {
        // The same layout goes to the reader and to the file, or the records would be read with
        // the wrong codes.
        const datwriter::Layout layout{1000};
        useLayout(layout);
        datwriter::DatFile file;
        file.layout = layout;
        Record i;
        i.groups = {item};
        Record c;
        c.groups = {creature};
        file.categories[0] = {i};
        file.categories[1] = {c};
        ASSERT_TRUE(load(file));
    }
    // Returns a shared pointer, so the type stays alive while a test holds it.
    static ThingTypePtr creature() { return g_things.getThingTypes(ThingCategory::Creature)[1]; }
};

// Four patterns of one 32 x 32 tile are packed two by two, which gives an atlas of 64 x 64.
TEST_F(ThingTextureTest, PatternsShareOnePhaseAtlas)
{
    FrameGroup group;
    group.patternX = 4;
    group.sprites = {1, 2, 3, 4};
    loadTypes(group);
    const ThingTypePtr type = item(100);
    std::vector<TextureFrame> frames;
    // Starts as the opposite of the expected value, so the check fails if composeAtlas does not
    // write it.
    bool transparent = true;
    const ImagePtr atlas = type->composeAtlas(0, frames, transparent);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->getSize(), Size(64, 64));
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(pixelAt(*atlas, 5, 5), Pixels({255, 0, 0, 255}));
    // x = 37 is column 5 of the second cell, which holds sprite 2. In the same way (5, 37) falls
    // in the third cell.
    EXPECT_EQ(pixelAt(*atlas, 37, 5), Pixels({0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(*atlas, 5, 37), Pixels({0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(*atlas, 32, 32), Pixels({0, 0, 0, 0}));
    EXPECT_EQ(frames[3].cell, Rect(32, 32, 32, 32));
    // The hole of sprite 4 trims its bounds: only its top-left pixels were clear,
    // so the box still covers the cell.
    EXPECT_EQ(frames[3].bounds, Rect(32, 32, 32, 32));
    EXPECT_EQ(frames[0].offset, Point(0, 0));
    // Only the bottom-right tile's mark counts, and the first tile is whole.
    EXPECT_FALSE(transparent);

    // Builds on this thread, so the results can be read without waiting for the workers.
    type->buildTexture(0);
    EXPECT_EQ(type->getOpaqueState(), 1);
    EXPECT_TRUE(type->hasTexture());
    EXPECT_EQ(type->getExactSize(0, 0, 0, 0, 0), 32);
    // A phase past the count gives 0 rather than reading past the textures.
    EXPECT_EQ(type->getExactSize(0, 0, 0, 0, 5), 0);
    EXPECT_EQ(type->getExactSize(0, 0, 0, 0, -1), 0);
    // An index past the frames uses the last.
    EXPECT_EQ(type->getExactSize(3, 3, 3, 0, 0), 32);
    EXPECT_EQ(type->getExactHeight(), 32);
}

// A thing of two tiles is drawn from right to left: tile 0 lands at x = 32 and tile 1 at x = 0.
TEST_F(ThingTextureTest, BoundsTrimTransparentMarginsAndTilesStartBottomRight)
{
    FrameGroup group;
    group.width = 2;
    group.height = 1;
    group.exactSize = 64;
    // Tile (0, 0) is the right one, tile (1, 0) the left.
    group.sprites = {6, 1};
    loadTypes(group);
    std::vector<TextureFrame> frames;
    bool transparent = false;
    const ImagePtr atlas = item(100)->composeAtlas(0, frames, transparent);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->getSize(), Size(64, 32));
    EXPECT_EQ(pixelAt(*atlas, 0, 0), Pixels({255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*atlas, 32, 0), Pixels({0, 0, 0, 0}));
    // Pixel (8, 8) of the grey tile, the first one on its diagonal past the 8 x 8 hole.
    EXPECT_EQ(pixelAt(*atlas, 40, 8), Pixels({90, 90, 90, 255}));
    EXPECT_TRUE(transparent) << "the bottom-right tile has 64 clear pixels";
    ASSERT_EQ(frames.size(), 1u);
    // The red tile fills the left half and the grey one reaches the bottom and right edges, so the
    // clear corner between them trims nothing.
    EXPECT_EQ(frames[0].bounds, Rect(0, 0, 64, 32));
}

// Layer 1 of an outfit is a colour mask. It is split into four white cut-outs, one for each mask
// colour, that follow the plain layer in the atlas.
TEST_F(ThingTextureTest, OutfitsGetFiveColourMaskSlots)
{
    FrameGroup outfit;
    outfit.layers = 2;
    outfit.sprites = {6, 5};
    loadTypes(FrameGroup{}, outfit);
    std::vector<TextureFrame> frames;
    bool transparent = false;
    const ImagePtr atlas = creature()->composeAtlas(0, frames, transparent);
    ASSERT_TRUE(atlas);
    ASSERT_EQ(frames.size(), 5u);
    // Slot 0 is layer 0 as it is; slots 1-4 are white where layer 1 has
    // red, green, blue and yellow.
    const Rect base = frames[0].cell;
    // (20, 20) is clear of the grey sprite's 8 x 8 hole.
    EXPECT_EQ(pixelAt(*atlas, base.left() + 20, base.top() + 20), Pixels({90, 90, 90, 255}));
    // One sample per quadrant in the order red, green, blue, yellow, so slot n is white at sample
    // n - 1 and clear at the other three.
    const std::vector<std::pair<int, int>> whiteAt = {{2, 2}, {20, 2}, {2, 20}, {20, 20}};
    for (int slot = 1; slot <= 4; ++slot) {
        const Rect cell = frames[static_cast<size_t>(slot)].cell;
        for (int q = 0; q < 4; ++q) {
            const auto [x, y] = whiteAt[static_cast<size_t>(q)];
            EXPECT_EQ(pixelAt(*atlas, cell.left() + x, cell.top() + y), q == slot - 1 ? Pixels({255, 255, 255, 255}) : Pixels({0, 0, 0, 0}))
                << "slot " << slot << " quadrant " << q;
        }
    }
    // Only the red quadrant is white in this slot, which trims the bounds from 32 x 32 to 16 x 16.
    EXPECT_EQ(frames[1].bounds, Rect(frames[1].cell.left(), frames[1].cell.top(), 16, 16));
}

TEST_F(ThingTextureTest, WideOutfitsMaskEachTileOfItsOwn)
{
    FrameGroup outfit;
    outfit.width = 2;
    outfit.exactSize = 64;
    outfit.layers = 2;
    // Layer 1: the quadrants on tile 0 (drawn on the right), solid red on tile 1.
    outfit.sprites = {6, 6, 5, 1};
    loadTypes(FrameGroup{}, outfit);
    std::vector<TextureFrame> frames;
    bool transparent = false;
    const ImagePtr atlas = creature()->composeAtlas(0, frames, transparent);
    ASSERT_TRUE(atlas);
    ASSERT_EQ(frames.size(), 5u);
    const Pixels white{255, 255, 255, 255}, clear{0, 0, 0, 0};
    const Rect red = frames[1].cell, green = frames[2].cell;
    EXPECT_EQ(pixelAt(*atlas, red.left() + 20, red.top() + 20), white) << "the red tile, all of it";
    // Tile 0 starts at x = 32, so this is its pixel (2, 2) in the red quadrant. The next check,
    // (20, 2), is in the green quadrant, so the red slot is clear there and the green slot is
    // white.
    EXPECT_EQ(pixelAt(*atlas, red.left() + 32 + 2, red.top() + 2), white);
    EXPECT_EQ(pixelAt(*atlas, red.left() + 32 + 20, red.top() + 2), clear);
    EXPECT_EQ(pixelAt(*atlas, green.left() + 20, green.top() + 20), clear);
    EXPECT_EQ(pixelAt(*atlas, green.left() + 32 + 20, green.top() + 2), white);
    EXPECT_EQ(pixelAt(*atlas, green.left() + 32 + 2, green.top() + 2), clear);
}

// A width of 0 leaves no cells to draw. getTexture still returns an entry, with a null texture in
// it, so callers can read it without testing the entry itself.
TEST_F(ThingTextureTest, TypesWithoutCellsGetNoTexture)
{
    FrameGroup narrow;
    narrow.width = 0;
    loadTypes(narrow);
    const ThingTypePtr type = item(100);
    std::vector<TextureFrame> frames;
    bool transparent = false;
    EXPECT_FALSE(type->composeAtlas(0, frames, transparent));
    EXPECT_FALSE(built(type, 0)->texture);
    EXPECT_EQ(type->getExactSize(), 0);
    EXPECT_EQ(type->getExactHeight(), 0);
}

TEST_F(ThingTextureTest, MissingFileSpritesLeaveTheirTileEmpty)
{
    FrameGroup group;
    group.patternX = 2;
    // Id 0 is no sprite and 99 lies past the six in the file. Neither stops the build: the texture
    // exists with one frame per pattern.
    group.sprites = {0, 99};
    loadTypes(group);
    const ThingTypePtr type = item(100);
    const PhaseTexturePtr entry = built(type, 0);
    ASSERT_TRUE(entry->texture);
    ASSERT_EQ(entry->frames.size(), 2u);
    // No visible pixel: the bounds stay inverted.
    EXPECT_FALSE(entry->frames[0].bounds.isValid());
    EXPECT_FALSE(logged("Failed"));
}

// An id that no sheet holds leaves the phase without a texture, unlike a missing id of a sprite
// file.
TEST_F(ThingTextureTest, MissingSheetSpritesAreLoggedOncePerPhase)
{
    FrameGroup group;
    group.phases = 2;
    group.sprites = {4000, 4001};
    loadTypes(group);
    // Sheets serve, and none holds these ids.
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setProtocolVersion(1300);
    const ThingTypePtr type = item(100);
    // Three rounds of requests for both phases, yet only two log lines in the end: a failed phase
    // is not reported again.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(built(type, 0)->texture);
        EXPECT_FALSE(built(type, 1)->texture);
    }
    int lines = 0;
    for (const std::string& line : logLines())
        lines += line.starts_with("Failed to fetch sprite id") ? 1 : 0;
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(logged("Failed to fetch sprite id 4000 for thing  (100, item), layer 0, pattern 0x0x0, frame 0"));
    EXPECT_TRUE(logged("Failed to fetch sprite id 4001 for thing  (100, item), layer 0, pattern 0x0x0, frame 1"));
}

// Follows a type whose build is still queued when everyone else lets go of it, then the release
// and rebuilding of its textures.
TEST_F(ThingTextureTest, AsyncBuildsOwnTheirTypeAndHousekeepingReleases)
{
    FrameGroup group;
    group.phases = 3;
    group.sprites = {1, 2, 3};
    loadTypes(group);
    // Puts the shared pool back when the test ends, even if an ASSERT leaves it early.
    struct OwnPool
    {
        std::unique_ptr<WorkerPool> saved = std::move(g_asyncPool);
        ~OwnPool() { g_asyncPool = std::move(saved); }
    } ownPool;
    // With a single worker, one waiting task holds up whatever is queued after it.
    g_asyncPool = std::make_unique<WorkerPool>(1);
    g_app.setLoadingAsyncTexture(true);
    {
        // The one worker waits, so the build stays queued behind it.
        std::promise<void> gate;
        std::shared_future<void> open = gate.get_future().share();
        // The task owns a copy of the future and sits on the worker until the gate opens.
        g_asyncPool->detachTask([open] { open.wait(); });
        ThingTypePtr type = item(100);
        EXPECT_FALSE(type->getTexture(1)->texture) << "queued, not built here";
        EXPECT_TRUE(type->isTextureLoading());
        EXPECT_FALSE(type->getTexture(1)->texture) << "a second request posts nothing";
        // The lists and the caller drop the type while its build is queued.
        g_things.terminate();
        g_things.init();
        // The last reference held here goes away, so the queued build alone must keep the type
        // alive.
        type.reset();
        gate.set_value();
        // Waits until the build of the dropped type has run to its end.
        g_asyncPool->waitIdle();
    }
    datwriter::DatFile again;
    again.categories[0] = {Record{{}, {group}, {}}};
    ASSERT_TRUE(load(again));
    const ThingTypePtr type = item(100);
    // Phase 0 alone is requested, but the loop below finds textures for all three phases.
    type->getTexture(0);
    g_asyncPool->waitIdle();
    for (int phase = 0; phase < 3; ++phase)
        EXPECT_TRUE(type->peekTexture(phase) && type->peekTexture(phase)->texture) << phase;
    EXPECT_FALSE(type->isTextureLoading());

    // With loading on workers turned off and the pool gone, the last getTexture has to build at
    // once on this thread.
    g_app.setLoadingAsyncTexture(false);
    g_asyncPool.reset();
    type->markTextureUsed(61'000);
    g_things.releaseUnusedTextures(ThingCategory::Item, 0, 500, 60'000);
    EXPECT_FALSE(type->hasTexture());
    // Releasing gives up the texture only; the frames and the opaque state are kept and need no
    // new build.
    EXPECT_EQ(type->peekTexture(0)->frames.size(), 1u) << "the frames stay";
    EXPECT_EQ(type->getOpaqueState(), 1);
    EXPECT_TRUE(type->getTexture(0)->texture) << "rebuilt on the next use";
}

} // namespace
