// What the minimap records into a draw pool at the zooms a script can reach:
// its blocks whole, and at the deepest zooms the single tiles on screen.
#include <cmath>

#include <gtest/gtest.h>

#include "client/game/game_config.h"
#include "client/map/minimap.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "map_gl_helpers.h"

namespace {

struct Drawn
{
    bool textured = false;
    Rect dest;
    // The texture's source corners, as recorded.
    float srcLeft = 0, srcTop = 0, srcRight = 0, srcBottom = 0;
};

class MinimapGl : public MapGlTest
{
protected:
    void SetUp() override
    {
        MapGlTest::SetUp();
        if (IsSkipped())
            return;
        g_minimap.initFloors();
        // The block of (1024, 1024): its first two squares seen, in two colours.
        const MinimapBlockPtr block = g_minimap.getOrCreateBlock(Position(1024, 1024, 7));
        block->updateTile(1024, 1024, MinimapTile{MinimapSeen, 180, 10});
        block->updateTile(1025, 1024, MinimapTile{MinimapSeen, 5, 10});
    }
    void TearDown() override
    {
        g_minimap.clean();
        MapGlTest::TearDown();
    }

    static std::vector<Drawn> draw(const Rect& screen, const Position& centre, float scale)
    {
        record([&] { g_drawPool.preDraw(DrawPoolType::LIGHT, [&] { g_minimap.drawBlocks(screen, centre, scale, Color::white); }); });
        std::vector<Drawn> drawn;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::LIGHT)->getReadyObjects()) {
            if (!object.coords)
                continue;
            const VertexArray& v = object.coords->getVertexArray();
            Drawn d;
            d.textured = object.state.texture != nullptr;
            d.dest.setCoords(int(v[0]), int(v[1]), int(v[10]) - 1, int(v[11]) - 1);
            const VertexArray& t = object.coords->getTextureCoordArray();
            if (d.textured && t.size() >= 12) {
                d.srcLeft = t[0], d.srcTop = t[1], d.srcRight = t[10], d.srcBottom = t[11];
            }
            drawn.push_back(d);
        }
        return drawn;
    }
};

// At zoom 0 the block is drawn whole where its squares fall; at zoom 25,
// with the camera's x a multiple of 64, one square is wider than the
// screen: the drawing ends (a float pen stepped by 2^31 used to wrap and
// never pass the screen's edge) and the square under it fills its part of
// the screen from one texel.
TEST_F(MinimapGl, BlocksAtEveryZoomAScriptCanReach)
{
    const Rect screen(0, 0, 200, 200);
    const Position centre(1024, 1024, 7);

    const std::vector<Drawn> plain = draw(screen, centre, 1.0f);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_FALSE(plain[0].textured);
    EXPECT_EQ(plain[0].dest, screen) << "the background";
    EXPECT_TRUE(plain[1].textured);
    EXPECT_EQ(plain[1].dest, Rect(99, 99, 64, 64)) << "the centre square in the screen's middle";

    const std::vector<Drawn> deep = draw(screen, centre, std::ldexp(1.0f, 25));
    ASSERT_EQ(deep.size(), 2u);
    EXPECT_EQ(deep[0].dest, screen);
    ASSERT_TRUE(deep[1].textured);
    Rect right;
    right.setCoords(100, 0, 199, 199);
    EXPECT_EQ(deep[1].dest, right) << "the centre square, cut to the screen";
    EXPECT_FLOAT_EQ(deep[1].srcRight - deep[1].srcLeft, deep[1].srcBottom - deep[1].srcTop) << "a square of the texture";
    EXPECT_LT(deep[1].srcRight - deep[1].srcLeft, (plain[1].srcRight - plain[1].srcLeft) / 32) << "one texel, not the block";
    EXPECT_FLOAT_EQ(deep[1].srcLeft, plain[1].srcLeft) << "the block's first texel";
    EXPECT_FLOAT_EQ(deep[1].srcTop, plain[1].srcTop);

    // The deepest zoom an 8-bit zoom gives still ends.
    const std::vector<Drawn> deepest = draw(screen, centre, std::ldexp(1.0f, 127));
    ASSERT_FALSE(deepest.empty());
    for (const Drawn& d : deepest) {
        EXPECT_GE(d.dest.left(), screen.left());
        EXPECT_LE(d.dest.right(), screen.right());
    }
}

// The conversions between squares and screen points stay in int at the
// deepest zooms.
TEST_F(MinimapGl, PointsAndSquaresAtTheDeepestZooms)
{
    const Rect screen(0, 0, 200, 200);
    const Position centre(1024, 1024, 7);
    for (const int zoom : {25, 40, 127}) {
        const float scale = std::ldexp(1.0f, zoom);
        const Position under = g_minimap.getTilePosition(Point(150, 100), screen, centre, scale);
        EXPECT_EQ(under.z, 7) << zoom;
        EXPECT_LE(std::abs(under.x - centre.x), 1) << zoom;
        EXPECT_LE(std::abs(under.y - centre.y), 1) << zoom;
        const Rect square = g_minimap.getTileRect(Position(1025, 1024, 7), screen, centre, scale);
        EXPECT_LE(square.left(), square.right()) << zoom;
    }
}

} // namespace
