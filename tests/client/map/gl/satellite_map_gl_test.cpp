// What the satellite map records into a draw pool: background, clip, zoom
// levels by scale, floors with their opacity, and chunks loaded on first use.
#include <gtest/gtest.h>

#include "client/map/satellite_map.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/texture.h"
#include "map_gl_helpers.h"
#include "satellite_test_helpers.h"

namespace {

// A draw copied out of the pool, so that several drawings can be compared although they record
// into the same pool. The texture pointer serves for identity only; null marks a plain filled
// rectangle, here the background.
struct SatelliteDrawn
{
    const Texture* texture = nullptr;
    Rect dest;
    Rect clip;
    float opacity = 1.0f;
    uint32_t color = 0;
};

class SatelliteMapGl : public MapGlTest
{
protected:
    void SetUp() override
    {
        MapGlTest::SetUp();
        if (IsSkipped())
            return;
        for (const char* name : {"satellite-16-1000-1000-7-a.bmp.lzma", "satellite-32-1000-1000-7-a.bmp.lzma",
                                 "satellite-64-1000-1000-7-a.bmp.lzma", "satellite-16-1000-1000-6-a.bmp.lzma",
                                 "satellite-16-1008-1008-7-far.bmp.lzma", "minimap-16-1000-1000-7-a.bmp.lzma"})
            put(std::string("sat/") + name, makeSolidChunk(200, 100, 50));
        // A well-formed name over contents that are no chunk. loadDirectory still counts it, six
        // good files and this one making 7, because the contents are read only when a chunk is
        // first drawn.
        put("sat/satellite-16-1000-1000-5-broken.bmp.lzma", std::string(200, 'x'));
        ASSERT_EQ(map.loadDirectory("/sat"), 7);
    }
    void TearDown() override
    {
        // The map is a member and would outlive the base's tear-down, so its textures are let go
        // first.
        map.clear();
        MapGlTest::TearDown();
    }

    // What one drawing records, in order; the pool's clip is back afterwards.
    std::vector<SatelliteDrawn> draw(const std::function<void()>& drawing)
    {
        std::vector<SatelliteDrawn> drawn;
        record([&] {
            g_drawPool.preDraw(DrawPoolType::LIGHT, [&] {
                drawing();
                EXPECT_FALSE(g_drawPool.getCurrentPool()->getClipRect().isValid()) << "the clip is restored";
                EXPECT_EQ(g_drawPool.getCurrentPool()->getOpacity(), 1.0f);
            });
        });
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::LIGHT)->getReadyObjects()) {
            if (!object.coords)
                continue;
            const VertexArray& v = object.coords->getVertexArray();
            Rect dest;
            // Six vertices of two floats make two triangles: floats 0 and 1 are the top-left
            // corner, 10 and 11 the bottom-right one. setCoords takes inclusive edges, hence the
            // -1: a far edge at 256 becomes 255 and the width stays 256.
            dest.setCoords(int(v[0]), int(v[1]), int(v[10]) - 1, int(v[11]) - 1);
            drawn.push_back({object.state.texture.get(), dest, object.state.clipRect, object.state.opacity, object.state.color.rgba()});
        }
        return drawn;
    }

    // Ask only after the drawing under test: before it the texture is still null, and a key that
    // was not indexed makes at() throw.
    const Texture* chunk(int zoom, int x, int y, int floor) const
    {
        return map.getChunks().at(SatelliteChunkKey{zoom, x, y, floor}).texture.get();
    }

    SatelliteMap map;
    const Rect screenRect{0, 0, 256, 256};
    // Chunk (1000, 1000) starts at tile 32000: one tile left of and above
    // the screen centre (127, 127) at scale 1.
    const Position centre{32128, 32128, 7};
};

TEST_F(SatelliteMapGl, TheScaleChoosesTheZoomLevelsAndChunkSizes)
{
    // A chunk covers 16 tiles per zoom unit, 1024 tiles at zoom 64 and 512 at zoom 32. Its corner
    // lies 128 tiles before the centre, so at 127 - 128 x 1 = -1. The coarser level is recorded
    // first and the finer one over it.
    const std::vector<SatelliteDrawn> one = draw([&] { map.drawChunks(screenRect, centre, 1.0f, Color::white, 1.0f); });
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0].texture, nullptr);
    EXPECT_EQ(one[0].dest, screenRect);
    EXPECT_EQ(one[0].color, Color(39, 76, 165).rgba()) << "the sea floor's background";
    EXPECT_EQ(one[1].texture, chunk(64, 1000, 1000, 7));
    EXPECT_EQ(one[1].dest, Rect(-1, -1, 1024, 1024));
    EXPECT_EQ(one[2].texture, chunk(32, 1000, 1000, 7));
    EXPECT_EQ(one[2].dest, Rect(-1, -1, 512, 512));
    for (const SatelliteDrawn& d : one)
        EXPECT_EQ(d.clip, screenRect);
    EXPECT_FALSE(map.getChunks().at(SatelliteChunkKey{16, 1000, 1000, 7}).texture) << "not drawn, not loaded";

    // Twice the scale moves the corner to 127 - 128 x 2 = -129 and shifts the pair of levels to 32
    // and 16. Chunk 1008 starts at tile 32256, which falls at 127 + 128 x 2 = 383, past the last
    // pixel 255.
    const std::vector<SatelliteDrawn> two = draw([&] { map.drawChunks(screenRect, centre, 2.0f, Color::white, 1.0f); });
    ASSERT_EQ(two.size(), 3u) << "the zoom-16 chunk at 1008 lies off screen";
    EXPECT_EQ(two[1].texture, chunk(32, 1000, 1000, 7));
    EXPECT_EQ(two[1].dest, Rect(-129, -129, 1024, 1024));
    EXPECT_EQ(two[2].texture, chunk(16, 1000, 1000, 7));
    EXPECT_EQ(two[2].dest, Rect(-129, -129, 512, 512));

    const std::vector<SatelliteDrawn> half = draw([&] { map.drawChunks(screenRect, centre, 0.5f, Color(255, 255, 255, 0), 1.0f); });
    ASSERT_EQ(half.size(), 2u);
    EXPECT_EQ(half[0].color, Color(39, 76, 165, 0).rgba()) << "the colour's alpha";
    EXPECT_EQ(half[1].texture, chunk(64, 1000, 1000, 7));
    EXPECT_EQ(half[1].dest, Rect(63, 63, 512, 512));
}

TEST_F(SatelliteMapGl, LowerFloorsShowAtTheirOpacityAndBrokenChunksAreToldOnce)
{
    const Position upper{centre.x, centre.y, 5};
    // Seen from floor 5 the deepest floor comes first, 7 before 6, so that nearer floors cover it.
    // Floor 5's own chunk is the broken one and adds no draw: the background, two levels of floor
    // 7 and one of floor 6 make 4.
    const std::vector<SatelliteDrawn> faded = draw([&] { map.drawChunks(screenRect, upper, 2.0f, Color::white, 0.4f); });
    ASSERT_EQ(faded.size(), 4u);
    EXPECT_EQ(faded[0].color, Color(0, 0, 0).rgba()) << "black away from the sea floor";
    EXPECT_EQ(faded[1].texture, chunk(32, 1000, 1000, 7));
    EXPECT_FLOAT_EQ(faded[1].opacity, 0.4f);
    EXPECT_EQ(faded[2].texture, chunk(16, 1000, 1000, 7));
    EXPECT_EQ(faded[3].texture, chunk(16, 1000, 1000, 6));
    EXPECT_FLOAT_EQ(faded[3].opacity, 0.4f);
    EXPECT_TRUE(logged("SatelliteMap: failed to load chunk '/sat/satellite-16-1000-1000-5-broken.bmp.lzma'"));

    // At opacity 0 the floors below are left out altogether, not recorded as invisible draws.
    const std::vector<SatelliteDrawn> alone = draw([&] { map.drawChunks(screenRect, upper, 2.0f, Color::white, 0.0f); });
    EXPECT_EQ(alone.size(), 1u) << "only the background: the centre's floor has no good chunk";
    const std::vector<SatelliteDrawn> opaque = draw([&] { map.drawChunks(screenRect, upper, 2.0f, Color::white, 1.0f); });
    ASSERT_EQ(opaque.size(), 4u);
    for (const SatelliteDrawn& d : opaque)
        EXPECT_EQ(d.opacity, 1.0f) << "an opacity of 1 draws the floors below plainly";
    int told = 0;
    for (const std::string& line : logLines())
        told += line.find("failed to load chunk") != std::string::npos;
    EXPECT_EQ(told, 1) << "never retried";

    EXPECT_EQ(draw([&] { map.drawChunks(screenRect, Position(centre.x, centre.y, 8), 1.0f, Color::white, 1.0f); }).size(), 1u)
        << "underground: the background alone";
    // An empty screen rectangle records nothing, not even the background.
    EXPECT_TRUE(draw([&] { map.drawChunks(Rect(0, 0, 0, 0), centre, 1.0f, Color::white, 1.0f); }).empty());

    // The one minimap picture lies on floor 7; from floor 5 it does not show through as the
    // satellite chunks do.
    const std::vector<SatelliteDrawn> minimap = draw([&] { map.drawMinimapChunks(screenRect, upper, 2.0f, Color::white); });
    EXPECT_EQ(minimap.size(), 1u) << "minimap pictures of the centre's floor only";
    const std::vector<SatelliteDrawn> ground = draw([&] { map.drawMinimapChunks(screenRect, centre, 2.0f, Color::white); });
    ASSERT_EQ(ground.size(), 2u);
    EXPECT_EQ(ground[1].texture, map.getMinimapChunks().begin()->second.texture.get());
}

} // namespace
