/*
 * Exercises the texture atlas from admission to teardown: which sizes it accepts, how it splits
 * free space, when it opens another layer, and how regions pass from one texture to the next.
 * Placement only reserves a region; flush then copies the pixels and makes the region ready.
 * Nearest and linear textures go to separate groups of layers, each with its own free list. Some
 * tests place bare ids and check only the bookkeeping, while others upload real textures and read
 * the layers back.
 */
#include <GL/glew.h>

#include <vector>

#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_atlas.h"
#include "graphics_test_helpers.h"

namespace {

// Builds an opaque single-colour texture that may enter an atlas. It does not call create(), which
// is enough for the size checks; tests that flush call create() first.
TexturePtr imageTexture(int w, int h, bool smooth, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0)
{
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(w, h), 4, solidPixels(w, h, r, g, b, 255).data()));
    texture->setSmooth(smooth);
    texture->allowAtlasCache();
    return texture;
}

TexturePtr uploadedTexture(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    // The smooth flag is false, so these textures land in the nearest layers.
    TexturePtr texture = imageTexture(w, h, false, r, g, b);
    texture->create();
    return texture;
}

class TextureAtlasGl : public GlTest
{
protected:
    void TearDown() override { g_painter->resetTexture(); }

    // The RGBA texel at (x, y) of a layer, top row first.
    static std::vector<uint8_t> layerTexel(const TextureAtlas& atlas, bool smooth, size_t layer, int x, int y)
    {
        const std::vector<uint8_t> texels = readTexels(*atlas.getLayer(smooth, layer)->getTexture());
        // The layer's texture is stored bottom-up.
        const size_t row = size_t(atlas.getHeight() - 1 - y);
        // Four bytes per texel: in a 64 x 64 layer, (0, 0) is row 63 and starts at byte 63 * 64 *
        // 4 = 16128.
        const uint8_t* p = &texels[(row * size_t(atlas.getWidth()) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

} // namespace

TEST_F(TextureAtlasGl, SmallAndLargeTexturesAreRefused)
{
    TextureAtlas atlas(1, 2048, true);
    struct Case
    {
        int w, h;
        bool smooth, accepted;
    };
    // Linear textures need 2 texels of padding on each side. A 4 x 4 one takes 8 x 8, the same as
    // the smallest nearest case accepted, while 2046 + 4 = 2050 no longer fits in 2048.
    const Case cases[] = {
        {7, 100, false, false}, {8, 8, false, true},       {4, 4, true, true},        {3, 3, true, false},
        {1200, 1200, false, true}, {1300, 1200, false, false}, {2048, 8, false, true}, {2046, 8, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(atlas.canAdd(*imageTexture(c.w, c.h, c.smooth)), c.accepted) << c.w << "x" << c.h << (c.smooth ? " smooth" : "");
}

TEST_F(TextureAtlasGl, PlacementSplitsTheBestFittingFreeRectangle)
{
    TextureAtlas atlas(1, 2048, true);
    const AtlasRegion* nearest = atlas.placeRegion(1, Size(32, 32), false, 0);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->x, 0);
    EXPECT_EQ(nearest->y, 0);
    // What remains is the strip to the right (2048 - 32 = 2016 wide), the strip below, and the
    // corner between them. The last field is the layer.
    EXPECT_EQ(atlas.getFreeRects(false),
              (std::vector<FreeRect>{{32, 0, 2016, 32, 0}, {0, 32, 32, 2016, 0}, {32, 32, 2016, 2016, 0}}));

    const AtlasRegion* linear = atlas.placeRegion(2, Size(32, 32), true, 0);
    ASSERT_TRUE(linear);
    // The region's position is that of the picture, not of its padding. The space taken is 32 + 2
    // * 2 = 36 a side, so the free pieces begin at 36 and measure 2048 - 36 = 2012.
    EXPECT_EQ(linear->x, 2);
    EXPECT_EQ(linear->y, 2);
    EXPECT_EQ(atlas.getFreeRects(true),
              (std::vector<FreeRect>{{36, 0, 2012, 36, 0}, {0, 36, 36, 2012, 0}, {36, 36, 2012, 2012, 0}}));

    // The smallest area that fits wins, the upper of two equal ones: a
    // 16 x 16 goes into the strip beside the first texture, not the corner.
    const AtlasRegion* small = atlas.placeRegion(3, Size(16, 16), false, 0);
    EXPECT_EQ(small->x, 32);
    EXPECT_EQ(small->y, 0);
    EXPECT_EQ(atlas.placeRegion(3, Size(16, 16), false, 0), nullptr) << "one region per GL name";
    EXPECT_EQ(atlas.placeRegion(4, Size(4000, 8), false, 0), nullptr);
}

TEST_F(TextureAtlasGl, AFullLayerOpensAnotherAndReleasedRegionsAreReused)
{
    TextureAtlas atlas(0, 64, false);
    EXPECT_EQ(atlas.getWidth(), 64);
    // A 40 x 40 region leaves strips only 24 wide in a 64 x 64 layer, so the second one cannot
    // share it.
    const AtlasRegion* first = atlas.placeRegion(1, Size(40, 40), false, 0);
    const AtlasRegion* second = atlas.placeRegion(2, Size(40, 40), false, 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->layer, 1);
    EXPECT_EQ(atlas.getLayerCount(false), 2u);
    EXPECT_EQ(second->layerTexture, atlas.getLayer(false, 1)->getTexture().get());

    const std::vector<FreeRect> freeBefore = atlas.getFreeRects(false);
    atlas.removeTexture(1, false);
    EXPECT_EQ(atlas.findRegion(1), nullptr);
    // Three free pieces in each of two layers make 6. The removed region is counted as inactive
    // and its space is not returned to the free list.
    EXPECT_EQ(atlas.getStats(), "size=64x64 cached=1 | nearest:layers=2 textures=1 free=6 inactive=1 | linear:layers=0 textures=0 free=0 inactive=0");
    const AtlasRegion* reused = atlas.placeRegion(3, Size(40, 40), false, 7);
    // The same region object comes back with its place unchanged; only the texture id and matrix
    // id are replaced, which is why the free list stays as it was.
    EXPECT_EQ(reused, first);
    EXPECT_EQ(reused->textureId.load(), 3u);
    EXPECT_EQ(reused->textureMatrixId.load(), 7);
    EXPECT_EQ(atlas.getFreeRects(false), freeBefore);
    EXPECT_EQ(atlas.getLayerCount(false), 2u);
}

TEST_F(TextureAtlasGl, FlushCopiesTexturesAndRepeatsLinearBorders)
{
    TextureAtlas atlas(1, 64, true);
    const TexturePtr red = uploadedTexture(8, 8, 255, 0, 0);
    TexturePtr smooth = imageTexture(8, 8, true, 0, 0, 255);
    smooth->create();
    atlas.addTexture(red);
    atlas.addTexture(smooth);
    // The index is the atlas's first constructor argument, here 1.
    AtlasRegion* redRegion = red->getAtlasRegion(1);
    AtlasRegion* smoothRegion = smooth->getAtlasRegion(1);
    ASSERT_TRUE(redRegion && smoothRegion);
    EXPECT_FALSE(redRegion->isReady());
    // The per-group textures figure counts placements still waiting for a flush, so it drops to 0
    // below while cached stays at 2.
    EXPECT_EQ(atlas.getStats(), "size=64x64 cached=2 | nearest:layers=1 textures=1 free=3 inactive=0 | linear:layers=1 textures=1 free=3 inactive=0");

    atlas.flush();
    EXPECT_TRUE(redRegion->isReadyFor(red->getId()));
    EXPECT_TRUE(smoothRegion->isReadyFor(smooth->getId()));
    EXPECT_EQ(layerTexel(atlas, false, 0, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(layerTexel(atlas, false, 0, 7, 7), (std::vector<uint8_t>{255, 0, 0, 255}));
    // The linear texture sits at (2, 2); its padding repeats its edge.
    EXPECT_EQ(smoothRegion->x, 2);
    // With padding the 8 x 8 picture covers 0 to 11 on both axes: (2, 2) is its own first texel,
    // and the other three points lie in the padding corners.
    for (const auto& [x, y] : {std::pair{0, 0}, {2, 2}, {11, 11}, {0, 11}})
        EXPECT_EQ(layerTexel(atlas, true, 0, x, y), (std::vector<uint8_t>{0, 0, 255, 255})) << x << "," << y;
    EXPECT_EQ(atlas.getStats(), "size=64x64 cached=2 | nearest:layers=1 textures=0 free=3 inactive=0 | linear:layers=1 textures=0 free=3 inactive=0");
}

// A released region is handed to the next texture of its size: the first
// texture must lose it, or it would draw the other one's picture.
TEST_F(TextureAtlasGl, ARegionHandedOnNeverDrawsForItsFormerTexture)
{
    TextureAtlas atlas(1, 64, true);
    const TexturePtr a = uploadedTexture(16, 16, 255, 0, 0);
    const TexturePtr b = uploadedTexture(16, 16, 0, 255, 0);
    atlas.addTexture(a);
    atlas.flush();
    AtlasRegion* region = a->getAtlasRegion(1);
    ASSERT_TRUE(region && region->isReadyFor(a->getId()));

    atlas.removeTexture(a->getId(), false);
    // Removal clears the texture's slot and the region's readiness at once, without waiting for a
    // flush.
    EXPECT_EQ(a->getAtlasRegion(1), nullptr);
    EXPECT_FALSE(region->isReady());
    atlas.addTexture(b);
    EXPECT_EQ(b->getAtlasRegion(1), region);
    atlas.flush();
    // Readiness is tied to a texture id, so a pointer to the region kept from the former texture
    // does not pass as ready for it.
    EXPECT_TRUE(region->isReadyFor(b->getId()));
    EXPECT_FALSE(region->isReadyFor(a->getId()));
    EXPECT_EQ(layerTexel(atlas, false, 0, 0, 0), (std::vector<uint8_t>{0, 255, 0, 255}));

    // Released between placement and copy: nothing is copied for it.
    const TexturePtr c = uploadedTexture(24, 24, 0, 0, 255);
    // At 24 x 24 this cannot take over the 16 x 16 region, so it gets one of its own that has
    // never been flushed.
    atlas.addTexture(c);
    AtlasRegion* pending = c->getAtlasRegion(1);
    atlas.removeTexture(c->getId(), false);
    atlas.flush();
    EXPECT_FALSE(pending->isReady());
}

TEST_F(TextureAtlasGl, TexturesOutlivingTheirAtlasLoseTheirSlots)
{
    const TexturePtr texture = uploadedTexture(16, 16, 1, 2, 3);
    {
        // The inner scope destroys the atlas while the texture is still held; its destructor has
        // to clear the slot, or the texture would keep a dangling region pointer.
        TextureAtlas atlas(0, 64, false);
        atlas.addTexture(texture);
        ASSERT_NE(texture->getAtlasRegion(0), nullptr);
    }
    EXPECT_EQ(texture->getAtlasRegion(0), nullptr);
}
