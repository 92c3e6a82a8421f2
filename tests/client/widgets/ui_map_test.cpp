// The map widget: its map rectangle and visible dimension, the zoom, the
// mouse, and what it records into the interface pool.
#include <gtest/gtest.h>

#include <limits>

#include "client/map/map.h"
#include "client/widgets/ui_map.h"
#include "framework/platform/platform_window.h"
#include "widget_test_helpers.h"

namespace {

using Kind = drawsupport::Command::Kind;

// The right and bottom edges are inclusive: a rectangle at 0 that is 402 wide ends at 401, and
// "(1,1,400,300)" is 400 by 300 pixels.
std::string corners(const Rect& r) { return fmt::format("({},{},{},{})", r.left(), r.top(), r.right(), r.bottom()); }

class UIMapTest : public WidgetTest
{
protected:
    void TearDown() override
    {
        // The density belongs to the global window, not to a widget, so it is put back here or it
        // would carry over into the next test.
        g_window.setDisplayDensity(1.0f);
        WidgetTest::TearDown();
    }

    // A map widget whose padding rectangle runs from (0, 0) to (401, 301).
    std::shared_ptr<UIMap> makeMap()
    {
        auto map = make<UIMap>();
        // The odd-looking size leaves exactly 400 by 300 pixels inside a one-pixel frame, which
        // keeps the expected rectangles easy to work out.
        map->setRect(Rect(0, 0, 402, 302));
        poll(4);
        return map;
    }
};

TEST_F(UIMapTest, TheMapRectangleFollowsTheAspectRatioAndTheDensity)
{
    struct Row
    {
        bool keepAspect;
        float density;
        const char* mapRect;
        const char* viewRect;
        Size visible;
    };
    // With the ratio of 15 to 11 kept, 400 pixels of width allow 400 * 11 / 15 = 293 of height.
    // The 7 left over are split 3 above and 4 below, giving rows 4 to 296. At density 2 the view
    // rectangle is the map rectangle doubled: left 2, top 8, width 800 and height 586, so it ends
    // at 801 and 593.
    const Row rows[] = {
        {true, 1.0f, "(1,4,400,296)", "(1,4,400,296)", Size(15, 11)},
        {false, 1.0f, "(1,1,400,300)", "(1,1,400,300)", Size(15, 11)},
        {true, 2.0f, "(1,4,400,296)", "(2,8,801,593)", Size(15, 11)},
    };
    for (const Row& row : rows) {
        g_window.setDisplayDensity(row.density);
        auto map = makeMap();
        map->setKeepAspectRatio(row.keepAspect);
        EXPECT_EQ(corners(map->getMapRect()), row.mapRect) << "aspect kept " << row.keepAspect << ", density " << row.density;
        EXPECT_EQ(corners(map->getMapViewRect()), row.viewRect) << "aspect kept " << row.keepAspect << ", density " << row.density;
        EXPECT_EQ(map->getVisibleDimension(), row.visible) << "aspect kept " << row.keepAspect;
    }
}

TEST_F(UIMapTest, ZoomStepsStayWithinTheLimitsAndTellScripts)
{
    auto map = makeMap();
    logEvent(map, "onZoomChange");
    EXPECT_EQ(map->getZoom(), 11);
    EXPECT_EQ(map->getMaxZoomIn(), 3);
    EXPECT_EQ(map->getMaxZoomOut(), 513);

    // A false from setZoom does not mean that nothing changed: 4 is stored here, as the old value
    // in the event "3,4" shows. The step in then ends on the limit 3, and the refused step after
    // it adds no event.
    EXPECT_FALSE(map->setZoom(4));
    EXPECT_TRUE(map->zoomIn());
    EXPECT_EQ(map->getZoom(), 3);
    EXPECT_FALSE(map->zoomIn());
    EXPECT_EQ(events(), "3,4;") << "one event, new zoom first; setZoom fires none";

    // The limit is compared with the zoom before the step, not after it: 512 is below 513, so the
    // step is taken and ends on 514. From there the next one is refused.
    map->setZoom(512);
    EXPECT_TRUE(map->zoomOut());
    EXPECT_EQ(map->getZoom(), 514) << "a zoom below the limit still steps by two";
    EXPECT_FALSE(map->zoomOut());
    // At the top of 16 bits the step ends there instead of wrapping to 0.
    map->setMaxZoomOut(65535);
    map->setZoom(65534);
    EXPECT_TRUE(map->zoomOut());
    EXPECT_EQ(map->getZoom(), 65535);
    EXPECT_FALSE(map->zoomOut());
    // The usual limit comes back so that the 1000 below is cut to 513. setZoom clamps to both
    // limits, while zoomOut may pass the upper one by a step.
    map->setMaxZoomOut(513);

    EXPECT_FALSE(map->setZoom(1000));
    EXPECT_EQ(map->getZoom(), 513);
    EXPECT_FALSE(map->setZoom(-5));
    EXPECT_EQ(map->getZoom(), 3);

    // The visible height is the zoom made odd.
    map->setZoom(10);
    EXPECT_EQ(map->getVisibleDimension().height(), 11);
    map->setZoom(11);
    EXPECT_EQ(map->getVisibleDimension().height(), 11);
    // Crossed limits: the max zoom out wins.
    map->setMaxZoomIn(9);
    map->setMaxZoomOut(7);
    map->setZoom(8);
    EXPECT_EQ(map->getZoom(), 7);
}

TEST_F(UIMapTest, AVisibleDimensionWithoutHeightLeavesTheAspectRatio)
{
    auto map = makeMap();
    // The ratio is width over height, so a height of 0 would divide by zero and a negative one
    // would turn the ratio negative. It is read first, to show that both sizes leave it alone.
    const float ratio = map->getAspectRatio();
    map->setVisibleDimension(Size(15, 0));
    map->setVisibleDimension(Size(15, -3));
    EXPECT_FLOAT_EQ(map->getAspectRatio(), ratio);
    EXPECT_EQ(corners(map->getMapRect()), "(1,4,400,296)");
    EXPECT_TRUE(logged("reach max zoom in") || logged("visible dimension must be odd"));

    // A proper size does change the ratio, so the equality above is not just a ratio that never
    // moves.
    map->setVisibleDimension(Size(21, 11));
    EXPECT_FLOAT_EQ(map->getAspectRatio(), 21.0f / 11.0f);
}

// Scripts may shape the widget and the view as they like: a ratio whose
// products leave int keeps the map rectangle inside the widget.
TEST_F(UIMapTest, ExtremeShapesKeepTheMapInsideTheWidget)
{
    for (const bool keepAspect : {true, false}) {
        auto map = makeMap();
        map->setKeepAspectRatio(keepAspect);
        // Fitting this ratio into a widget 3 pixels high involves products such as 3 * 2000000001,
        // about 6 billion, where int ends at 2147483647.
        map->setVisibleDimension(Size(2000000001, 1));
        map->setRect(Rect(0, 0, 2000000000, 3));
        poll(4);
        map->zoomOut();
        const Rect padding = map->getPaddingRect();
        const Rect mapRect = map->getMapRect();
        EXPECT_GE(mapRect.left(), padding.left()) << keepAspect;
        EXPECT_LE(mapRect.right(), padding.right()) << keepAspect;
        EXPECT_GE(mapRect.top(), padding.top()) << keepAspect;
        EXPECT_LE(mapRect.bottom(), padding.bottom()) << keepAspect;
    }
}

// Geometry at its bounds, any density, the top zoom and a camera at int's
// end, which scripts can all set: the map stays inside the widget, the frame
// and the positions under any point come out without overflow.
TEST_F(UIMapTest, RectanglesPointsAndCamerasAtTheLimits)
{
    constexpr int G = UIWidget::MaxGeometry;
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    struct Row
    {
        Rect rect;
        int padding;
        float density;
        bool keepAspect;
        int zoom;
        Position camera;
    };
    const Row rows[] = {
        {Rect(G, G, G, G), 0, 1.0f, true, 65535, Position(Max, Max, 7)},
        {Rect(-G, -G, G, G), -G, 4.0f, false, 65535, Position(Max, Min, 7)},
        {Rect(-G, -G, G, 1), 0, 1000.0f, true, 3, Position(Min, Min, 7)},
        {Rect(0, 0, 3, 3), G, 0.001f, true, 1, Position(Max - 1, 0, 0)},
        {Rect(0, 0, G, G), -G, 65535.0f, false, 65535, Position(0, Max, 15)},
    };
    const Point points[] = {Point(Min, Min), Point(Max, Max), Point(Min, Max), Point(0, 0), Point(G, G), Point(-G, -G)};
    for (const Row& row : rows) {
        const std::string what = fmt::format("{} padding {} density {} zoom {}", corners(row.rect), row.padding, row.density, row.zoom);
        g_window.setDisplayDensity(row.density);
        auto map = makeMap();
        // The limits are opened before setZoom, since the default ones would cut 65535 to 513 and
        // raise 1 to 3. The zoomOut that follows is then tried both at the very top and from small
        // zooms.
        map->setMaxZoomIn(0);
        map->setMaxZoomOut(65535);
        map->setPadding(row.padding);
        map->setRect(row.rect);
        map->setKeepAspectRatio(row.keepAspect);
        map->setZoom(row.zoom);
        map->zoomOut();
        map->setCameraPosition(row.camera);
        poll(4);
        map->updateMapView();

        const Rect padding = map->getPaddingRect();
        const Rect mapRect = map->getMapRect();
        // A padding of G on a 3 by 3 widget leaves no area, and an empty rectangle has no inside
        // to compare with. Only this containment check is skipped; the calls below still run for
        // such a row.
        if (padding.isValid() && mapRect.isValid()) {
            EXPECT_GE(mapRect.left(), padding.left()) << what;
            EXPECT_LE(mapRect.right(), padding.right()) << what;
            EXPECT_GE(mapRect.top(), padding.top()) << what;
            EXPECT_LE(mapRect.bottom(), padding.bottom()) << what;
        }
        log.clear();
        map->drawSelf(DrawPoolType::FOREGROUND);
        EXPECT_FALSE(commandsOf(Kind::BoundingRect).empty()) << what;

        // The smallest point lies outside the map unless the view itself starts at int's lower
        // end, so only that case is left out.
        if (map->getMapViewRect().left() > Min) {
            EXPECT_TRUE(map->getPosition(Point(Min, Min)).isUnset()) << what;
        }
        for (const Point& p : points) {
            // A point either has no map position or has one on the camera's floor; x and y may be
            // cut off at the limits, but the floor must not change.
            const Position at = map->getPosition(p);
            if (!at.isUnset()) {
                EXPECT_EQ(at.z, row.camera.z) << what << " at " << p.x << "," << p.y;
            }
            // The results of these two calls are not compared: they are here to run the mouse and
            // range arithmetic on extreme operands.
            map->onMouseMove(p, Point(1, 1));
            map->isInRange(row.camera);
        }
        // Two opposite extreme moves in a row make the offsets pile up from the first, and the
        // update then has to work with what is left.
        map->movePixels(Max, Min);
        map->movePixels(Min, Max);
        map->updateMapView();
    }

    // Unlimited, a view as wide as int is refused: its drawn border would
    // pass int's end.
    g_window.setDisplayDensity(1.0f);
    auto wide = makeMap();
    wide->setLimitVisibleDimension(false);
    // Taken after the limit is lifted, this size must survive both attempts, one too wide and one
    // too high.
    const Size before = wide->getVisibleDimension();
    wide->setVisibleDimension(Size(Max, 11));
    wide->setVisibleDimension(Size(11, Max));
    EXPECT_EQ(wide->getVisibleDimension(), before);
    EXPECT_TRUE(logged("reached max zoom out"));
}

TEST_F(UIMapTest, TheFramePixelHasNoMapPositionAndNoScriptCall)
{
    auto map = makeMap();
    map->setCameraPosition(Position(100, 100, 7));
    map->updateMapView();
    logEvent(map, "onMouseMove");
    // The frame is one pixel wide and lies just outside the map rectangle, so left - 1 and top - 1
    // is a point on the frame and not on the map.
    const Rect& r = map->getMapRect();

    EXPECT_TRUE(map->getPosition(Point(r.left() - 1, r.top() - 1)).isUnset());
    EXPECT_FALSE(map->onMouseMove(Point(r.left() - 1, r.top() - 1), Point(1, 1)));
    EXPECT_EQ(events(), "") << "the script handler is skipped outside the map";

    // The centre is (200, 150). A square is about 26.7 pixels wide, so 199 pixels from the left
    // edge is column 7 of 0 to 14. In the same way, 146 pixels down is row 5 of 0 to 10. That is
    // the middle square, which holds the camera.
    const Point centre((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    EXPECT_EQ(map->getPosition(centre), Position(100, 100, 7));
    map->onMouseMove(centre, Point(1, 1));
    EXPECT_NE(events(), "");
}

TEST_F(UIMapTest, TheInterfacePoolGetsAFrameAndATransparentHole)
{
    auto map = makeMap();
    log.clear();
    map->drawSelf(DrawPoolType::FOREGROUND);
    // Pool selections are left out, so the indices below count only the drawing steps, whose order
    // matters.
    std::vector<drawsupport::Command> commands;
    for (const drawsupport::Command& c : log.commands)
        if (c.kind != Kind::SelectPool)
            commands.push_back(c);
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].kind, Kind::BoundingRect);
    EXPECT_EQ(corners(commands[0].rect), "(0,3,401,297)");
    EXPECT_EQ(commands[0].color, Color::black);
    EXPECT_EQ(commands[0].value, 1.0f);
    // With blending on, a transparent fill would leave the pixels as they are. Switching it off
    // lets the fill overwrite them and so cut the hole, and switching it on again keeps what is
    // drawn later blending as usual.
    EXPECT_EQ(commands[1].kind, Kind::Action) << "blending off";
    EXPECT_EQ(commands[2].kind, Kind::FilledRect);
    EXPECT_EQ(corners(commands[2].rect), "(1,4,400,296)");
    EXPECT_EQ(commands[2].color, Color::alpha);
    EXPECT_EQ(commands[3].kind, Kind::Action) << "blending on";

    log.clear();
    map->drawSelf(DrawPoolType::MAP);
    EXPECT_TRUE(log.commands.empty()) << "the map pools are recorded by draw, not drawSelf";
}

TEST_F(UIMapTest, InRangeIsTheViewportAroundTheCameraOnItsFloor)
{
    auto map = makeMap();
    const Position c(100, 100, 7);
    map->setCameraPosition(c);
    map->updateMapView();
    const AwareRange& r = map->getMapView()->getPosInfo().awareRange;
    // With a margin of 1 or less, left - 1 would be the camera's own column or beyond it, and the
    // checks below would no longer test an edge.
    ASSERT_GT(r.left, 1);
    EXPECT_TRUE(map->isInRange(c));
    // The range is narrower than the margins, by one square to the west and two to the south. For
    // a camera at x 100 with margins of 8 left and 9 right, 93 is inside, while 92 and 108 are
    // outside.
    EXPECT_TRUE(map->isInRange(Position(c.x - (r.left - 1), c.y + (r.bottom - 2), 7)));
    EXPECT_FALSE(map->isInRange(Position(c.x - r.left, c.y, 7)));
    EXPECT_FALSE(map->isInRange(Position(c.x + r.right - 1, c.y, 7)));
    EXPECT_FALSE(map->isInRange(Position(c.x, c.y, 6)));

    // A map aware of nothing around the camera: margins of one square or
    // less narrow the range to the camera's square instead of wrapping
    // round the whole floor.
    g_map.setAwareRange(AwareRange{0, 0, 1, 1});
    auto small = makeMap();
    small->setCameraPosition(c);
    small->getMapView()->setLimitVisibleDimension(false);
    small->getMapView()->setVisibleDimension(Size(5, 5));
    small->updateMapView();
    const AwareRange& m = small->getMapView()->getPosInfo().awareRange;
    // This makes sure that the small case is really reached: right - 2 is then below zero, which
    // as an unsigned number would be huge and take in the squares 1000 away.
    ASSERT_LE(m.right, 1);
    EXPECT_TRUE(small->isInRange(c));
    EXPECT_FALSE(small->isInRange(Position(c.x + 1000, c.y, 7)));
    EXPECT_FALSE(small->isInRange(Position(c.x - 1000, c.y - 1000, 7)));
    EXPECT_FALSE(small->isInRange(Position(c.x + 1, c.y + 1, 7)));
    // The aware range is shared through g_map, so the usual one is put back once this case is
    // done.
    g_map.resetAwareRange();
}

TEST_F(UIMapTest, DrawLightsIsTheMapsOnlyStyleKey)
{
    auto map = makeMap();
    // Both values are applied in turn, since one of them alone could match the default and pass
    // without the key being read.
    applyStyle(map, {{"draw-lights", "false"}});
    EXPECT_FALSE(map->isDrawingLights());
    applyStyle(map, {{"draw-lights", "true"}});
    EXPECT_TRUE(map->isDrawingLights());
    EXPECT_TRUE(map->isDraggable());
}

TEST_F(UIMapTest, TheViewIsRegisteredForTheWidgetsLife)
{
    // The widget is not made with make, whose fixture keeps a reference until TearDown; reset
    // would then not end the widget's life.
    auto map = std::make_shared<UIMap>();
    // Holding the view keeps its pointer valid after the widget is gone, so the search can still
    // compare it and proves that it was taken off the list.
    const MapViewPtr view = map->getMapView();
    const auto registered = [&] {
        const auto& views = g_map.getMapViews();
        return std::find(views.begin(), views.end(), view) != views.end();
    };
    EXPECT_TRUE(registered());
    map.reset();
    EXPECT_FALSE(registered());
}

} // namespace
