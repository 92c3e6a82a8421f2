// A map view's floor pass drawn into the MAP framebuffer, composed onto the
// screen and read back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/map_view.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool_manager.h"
#include "map_gl_helpers.h"

namespace {

using Rgb = std::array<int, 3>;

const Position Camera(100, 100, 7);

class MapViewGl : public MapGlTest
{
protected:
    void SetUp() override
    {
        MapGlTest::SetUp();
        if (IsSkipped())
            return;
        g_map = Map();
        g_map.init();
    }
    void TearDown() override
    {
        if (!IsSkipped())
            g_map.clean();
        MapGlTest::TearDown();
    }

    static void square(const Position& p, const Color& color)
    {
        const TilePtr& tile = g_map.createTile(p);
        tile->addThing(Item::create(100));
        tile->setFill(color);
    }

    // One frame as the map widget records it, on a thread of its own.
    void recordFrame(const MapViewPtr& view)
    {
        const Rect rect(0, 0, m_size.width(), m_size.height());
        record([&] {
            view->onMouseMove(rect);
            view->updateVisibleTiles();
            g_drawPool.preDraw(DrawPoolType::MAP, [&] { view->drawPool(DrawPoolType::MAP, rect); }, nullptr, rect, view->getSourceRect());
        });
        pollMain();
    }

    // The screen pixel over the middle of a map square.
    Point middleOf(const MapView& view, const Position& p) const
    {
        const MapPosInfo& info = view.getPosInfo();
        const int t = view.getTileSize();
        const Point& v = view.getVirtualCenterOffset();
        const int x = (p.x - Camera.x + v.x) * t + t / 2 - info.srcOrigin.x;
        const int y = (p.y - Camera.y + v.y) * t + t / 2 - info.srcOrigin.y;
        return Point(static_cast<int>(static_cast<float>(x) * info.horizontalStretchFactor),
                     static_cast<int>(static_cast<float>(y) * info.verticalStretchFactor));
    }

    void expectNear(const Rgb& got, const Rgb& want, const char* what) const
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(got[i] - want[i]), 2) << what << ", channel " << i << ": " << got[i] << " for " << want[i];
    }
};

TEST_F(MapViewGl, TheFloorPassIsComposedOntoTheWidget)
{
    square(Camera, Color(255, 0, 0));
    square(Position(101, 100, 7), Color(0, 0, 255));
    square(Position(100, 101, 7), Color(0, 255, 0));
    auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    view->setCameraPosition(Camera);
    pollMain(); // the framebuffer takes the view's size
    recordFrame(view);
    drawFrame();

    const auto at = [&](const Position& p) {
        const Point q = middleOf(*view, p);
        return screen(q.x, q.y);
    };
    expectNear(at(Camera), Rgb{255, 0, 0}, "the camera's square");
    expectNear(at(Position(101, 100, 7)), Rgb{0, 0, 255}, "east of it");
    expectNear(at(Position(100, 101, 7)), Rgb{0, 255, 0}, "south of it");
    expectNear(at(Position(99, 100, 7)), Rgb{0, 0, 0}, "no square west");

    // The camera moves one square east: the picture follows.
    view->setCameraPosition(Position(101, 100, 7));
    recordFrame(view);
    drawFrame();
    const Point q = middleOf(*view, Camera);
    expectNear(screen(q.x, q.y), Rgb{0, 0, 255}, "the blue square in the middle now");

    // The view goes while its hooks sit on the framebuffer: the next frames
    // draw without it.
    g_map.removeMapView(view);
    view.reset();
    pollMain();
    drawFrame();
    recordFrame(std::make_shared<MapView>());
    drawFrame();
}

} // namespace
