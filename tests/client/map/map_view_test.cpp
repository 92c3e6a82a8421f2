// The map view's geometry, camera, visible-tile caches and recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/things/light_view.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/graphics.h"
#include "map_view_test_helpers.h"

using namespace viewthings;

namespace {

// With the default 15 x 11 squares, a view centred here shows x 93 to 107 and y 95 to 105.
const Position Camera(100, 100, 7);

// Returns the number of lines when the line is not found, so a result below lines.size() means
// present. A start past the end is cut to the end, which lets the result of a failed search be
// passed in again.
size_t indexOf(const std::vector<std::string>& lines, const std::string& line, size_t from = 0)
{
    const auto it = std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(), line);
    return static_cast<size_t>(it - lines.begin());
}

} // namespace

TEST_F(MapViewTest, NewViewHasTheDefaultGeometry)
{
    const MapViewPtr v = view(Camera);
    EXPECT_EQ(v->getVisibleDimension(), Size(15, 11));
    // Three squares more than visible in each direction: 15 + 3 by 11 + 3. The centre offset below
    // puts the area's top left square at (100 - 8, 100 - 6) = (92, 94).
    EXPECT_EQ(v->getDrawDimension(), Size(18, 14));
    EXPECT_EQ(v->getVirtualCenterOffset(), Point(8, 6));
    EXPECT_EQ(v->getTileSize(), 32);
    EXPECT_EQ(v->getRectDimension(), Rect(0, 0, 18 * 32, 14 * 32));
    EXPECT_EQ(v->getAwareRange(), (AwareRange{8, 6, 9, 7}));
    EXPECT_FALSE(v->isLargeView());
    // Not walking: one square less to the sides; diagonals one more each way.
    EXPECT_EQ(v->getViewport(), (AwareRange{8, 6, 8, 6}));
    // Compared with standing still, north adds one square on all sides and east two to the left
    // and right. South-west takes the larger value of both, 10 across and 7 down.
    EXPECT_EQ(v->getDirectionViewport(Ksc::North), (AwareRange{9, 7, 9, 7}));
    EXPECT_EQ(v->getDirectionViewport(Ksc::East), (AwareRange{10, 6, 10, 6}));
    EXPECT_EQ(v->getDirectionViewport(Ksc::SouthWest), (AwareRange{10, 7, 10, 7}));
}

TEST_F(MapViewTest, RefusedDimensionsChangeNothing)
{
    const MapViewPtr v = view(Camera);
    const struct
    {
        // Negative sizes get the message about odd ones too, although -3 is odd. 1 x 1 passes that
        // test and fails at the limit for zooming in.
        Size size;
        const char* message;
    } cases[] = {{Size(16, 11), "visible dimension must be odd"},
                 {Size(-3, 5), "visible dimension must be odd"},
                 {Size(0, 0), "visible dimension must be odd"},
                 {Size(1, 1), "reach max zoom in"}};
    for (const auto& c : cases) {
        v->setVisibleDimension(c.size);
        EXPECT_TRUE(logged(c.message)) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(v->getVisibleDimension(), Size(15, 11));
    }
    // Beyond the map's aware range it is refused silently while limited.
    v->setVisibleDimension(Size(19, 11));
    EXPECT_EQ(v->getVisibleDimension(), Size(15, 11));
    // 19 squares are one more than the 8 + 1 + 9 of the default aware range; with the limit off
    // the same size is taken.
    v->setLimitVisibleDimension(false);
    v->setVisibleDimension(Size(19, 11));
    EXPECT_EQ(v->getVisibleDimension(), Size(19, 11));
}

TEST_F(MapViewTest, ALargeViewHalvesItsScaleAndTheTooLargeOneIsRefusedWhole)
{
    const MapViewPtr v = view(Camera, Size(151, 151));
    EXPECT_EQ(v->getVisibleDimension(), Size(151, 151));
    EXPECT_FLOAT_EQ(v->getScaleFactor(), 0.5f);
    // Half of the usual 32 pixels.
    EXPECT_EQ(v->getTileSize(), 16);
    EXPECT_TRUE(v->isLargeView());

    // 41 x 41 needs 44 x 32 pixels a side; the scale and the large-view
    // state stay with the refused size's predecessor.
    g_graphics.setMaxTextureSize(1000);
    // 44 * 32 = 1408 pixels exceed the limit of 1000. Had the scale been replaced before this
    // check, tiles of the wrong size would go with the 151 squares that stay.
    v->setVisibleDimension(Size(41, 41));
    g_graphics.setMaxTextureSize(-1);
    EXPECT_TRUE(logged("reached max zoom out"));
    EXPECT_EQ(v->getVisibleDimension(), Size(151, 151));
    EXPECT_FLOAT_EQ(v->getScaleFactor(), 0.5f);
    EXPECT_EQ(v->getTileSize(), 16);
    EXPECT_TRUE(v->isLargeView());
    EXPECT_FLOAT_EQ(v->getPosInfo().scaleFactor, 0.5f);

    // Unlimited: a view whose tiles are left with no pixel at all (past
    // 6,400 a side the scale is 1/64 or less) is past the largest zoom out,
    // whatever the texture limit.
    v->setLimitVisibleDimension(false);
    g_graphics.setMaxTextureSize(4096);
    const struct
    {
        // 3201 squares and the 3 extra ones make 3204 pixels at one pixel a tile, which fits into
        // 4096. At 6401 a tile would have 32 / 64 = 0.5 pixel, cut to 0.
        int side;
        bool taken;
    } rows[] = {{3201, true}, {6401, false}, {100001, false}};
    for (const auto& row : rows) {
        // Gives each row the same starting size, the one a refused size has to leave in place.
        v->setVisibleDimension(Size(151, 151));
        v->setVisibleDimension(Size(row.side, row.side));
        EXPECT_EQ(v->getVisibleDimension(), row.taken ? Size(row.side, row.side) : Size(151, 151)) << row.side;
        EXPECT_GT(v->getTileSize(), 0) << row.side;
    }
    g_graphics.setMaxTextureSize(-1);
}

TEST_F(MapViewTest, TheCameraFollowsFreesAndPans)
{
    const MapViewPtr v = view(Camera);
    auto walker = creature(7);
    walker->setPosition(Position(50, 60, 7));
    v->followCreature(walker);
    EXPECT_EQ(v->getCameraPosition(), Position(50, 60, 7));
    EXPECT_TRUE(walker->isCameraFollowing());
    v->followCreature(nullptr);
    walker->setPosition(Position(51, 60, 7));
    EXPECT_EQ(v->getCameraPosition(), Position(50, 60, 7)) << "stays where the creature stood";
    EXPECT_FALSE(walker->isCameraFollowing());

    // Nothing followed before: the map's central position.
    g_map.setCentralPosition(Position(120, 130, 7));
    const MapViewPtr other = view(Camera);
    other->followCreature(nullptr);
    EXPECT_EQ(other->getCameraPosition(), Position(120, 130, 7));

    // 40 pixels carry one square and keep 8; -8 clears the pan without a rebuild.
    frame(v);
    // The rebuild asked for earlier must be done by now, or the request seen after move(40, 0)
    // could be an old one.
    ASSERT_FALSE(v->isVisibleTilesUpdateRequested());
    v->move(40, 0);
    EXPECT_EQ(v->getCameraPosition(), Position(51, 60, 7));
    EXPECT_EQ(v->getMoveOffset(), Point(8, 0));
    EXPECT_TRUE(v->isVisibleTilesUpdateRequested());
    frame(v);
    v->move(-8, 0);
    EXPECT_EQ(v->getMoveOffset(), Point(0, 0));
    EXPECT_FALSE(v->isVisibleTilesUpdateRequested());

    EXPECT_TRUE(v->isInRange(Position(51, 60, 7)));
    // The square is the same; the floor alone puts it out of range.
    EXPECT_FALSE(v->isInRange(Position(51, 60, 6)));

    // A script's extreme pans saturate the camera instead of overflowing.
    // (Each carries 2^31 / 32 squares: 40 reach the limits.)
    for (int i = 0; i < 40; ++i)
        v->move(std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
    // One move carries about 67 million squares, so some 32 moves span 2^31 and the remaining ones
    // push against the limit. A sum that wrapped round would end on the other side of zero.
    EXPECT_EQ(v->getCameraPosition().x, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(v->getCameraPosition().y, std::numeric_limits<int32_t>::min());
    EXPECT_LT(std::abs(v->getMoveOffset().x), 32);
    EXPECT_LT(std::abs(v->getMoveOffset().y), 32);
}

TEST_F(MapViewTest, WindowPointsMapOntoTheShownSquares)
{
    const MapViewPtr v = view(Camera);
    // The window is 480 x 352 pixels, 32 for a square. Point (479, 351) falls in column 14 and row
    // 10, hence (93 + 14, 95 + 10); x 480 is the first one outside and gives an unset position.
    EXPECT_EQ(v->getPosition(Point(0, 0)), Position(93, 95, 7));
    EXPECT_EQ(v->getPosition(Point(479, 351)), Position(107, 105, 7));
    EXPECT_EQ(v->getPosition(Point(240, 176)), Camera);
    EXPECT_TRUE(v->getPosition(Point(480, 10)).isUnset());
    EXPECT_TRUE(v->getPosition(Point(-1, 10)).isUnset());

    // One tile of margin; a wider destination crops the height, centred.
    EXPECT_EQ(v->calcFramebufferSource(Size(480, 352)), Rect(32, 32, 480, 352));
    // The full 480 pixels of width at a ratio of 960 to 352 leave a height of 176; half of the 176
    // rows cut off, 88, go at the top.
    EXPECT_EQ(v->calcFramebufferSource(Size(960, 352)), Rect(32, 32 + 88, 480, 176));
    // Here the width is cropped: 240 of 480 columns remain, with 120 left out on either side.
    EXPECT_EQ(v->calcFramebufferSource(Size(240, 352)), Rect(32 + 120, 32, 240, 352));
}

TEST_F(MapViewTest, AScriptsFloorLockLastsUntilUnlocked)
{
    fill(90, 90, 110, 110, 7);
    const MapViewPtr v = view(Camera);
    // No tile lies above the camera, so nothing stops the view from starting at the topmost floor.
    EXPECT_EQ(v->getCachedFirstVisibleFloor(), 0);
    v->lockFirstVisibleFloor(5);
    frame(v);
    EXPECT_EQ(v->getCachedFirstVisibleFloor(), 5);
    // A later rebuild for tile changes keeps it.
    g_map.cleanTile(Position(95, 95, 7));
    ASSERT_TRUE(v->isVisibleTilesUpdateRequested());
    frame(v);
    // A camera move is another cause for a rebuild, and the lock has to outlast that as well.
    v->setCameraPosition(Position(101, 100, 7));
    frame(v);
    EXPECT_EQ(v->getCachedFirstVisibleFloor(), 5);
    v->unlockFirstVisibleFloor();
    frame(v);
    EXPECT_EQ(v->getCachedFirstVisibleFloor(), 0);

    // The locked mode follows the camera floor.
    v->setFloorViewMode(Ksc::FloorViewLocked);
    frame(v);
    EXPECT_EQ(v->getCachedFirstVisibleFloor(), 7);
}

TEST_F(MapViewTest, TheRebuildWaitsForACameraAndWalksTheDiagonals)
{
    fill(80, 80, 120, 120, 7);
    // Made by hand because view() sets a camera position, and this test needs a view that has none
    // yet.
    auto v = std::make_shared<MapView>();
    m_views.push_back(v);
    g_map.addMapView(v);
    // Without a camera there is no area to walk. The request has to stay pending, or the view
    // would remain empty after the camera is set.
    v->updateVisibleTilesCache();
    EXPECT_TRUE(v->isVisibleTilesUpdateRequested()) << "no camera yet";

    v->setCameraPosition(Camera);
    frame(v);
    const std::vector<Position> got = positions(v->getFloorCaches()[7].tiles);
    // 18 columns by rows 0 to 14 of the draw area, without its last corner.
    ASSERT_EQ(got.size(), 18u * 15u - 1u);
    // Tiles are listed by diagonals of equal x + y, each from its lower left end to the upper
    // right: (92, 94) alone, then (92, 95) and (93, 94), then the diagonal that starts at (92,
    // 96). Drawing relies on this order.
    const std::vector<Position> head(got.begin(), got.begin() + 4);
    EXPECT_EQ(head, (std::vector<Position>{{92, 94, 7}, {92, 95, 7}, {93, 94, 7}, {92, 96, 7}}));
    EXPECT_EQ(got.back(), Position(109, 107, 7));
    EXPECT_EQ(got[got.size() - 2], Position(108, 108, 7));
    // The corner is the one square with x + y = 217; the walk ends with the diagonal 216, whose
    // last squares are checked above.
    EXPECT_EQ(std::count(got.begin(), got.end(), Position(109, 108, 7)), 0);
    EXPECT_EQ(v->getMinFilledFloor(), 7);
    EXPECT_EQ(v->getMaxFilledFloor(), 7);
    EXPECT_FALSE(v->isVisibleTilesUpdateRequested());

    // A changed tile asks again; nothing else does.
    g_map.addThing(item(Box), Position(100, 100, 7));
    // The new item lies on a tile the lists already hold, so they stay valid. Cleaning the tile is
    // what makes them out of date.
    EXPECT_FALSE(v->isVisibleTilesUpdateRequested());
    g_map.cleanTile(Position(100, 100, 7));
    EXPECT_TRUE(v->isVisibleTilesUpdateRequested());
}

TEST_F(MapViewTest, ShortMovesFadeAndLongOnesJump)
{
    // A roof from x 103 on: under it the first visible floor is the camera's.
    fill(80, 80, 130, 120, 7);
    // A roof covers the square one less in x and y on the floor below, so these hide floor 6 and
    // up for cameras from x 102 on, but not for one at x 100.
    fill(103, 80, 130, 120, 6, Roof);
    const struct
    {
        // Distance from (102, 100). Two squares on both axes at once still count as a step; three
        // on either axis are a jump, which clears the fade direction to 0.
        int dx, dy;
        bool jump;
    } cases[] = {{2, 0, false}, {2, 2, false}, {3, 0, true}, {2, 3, true}};
    for (const auto& c : cases) {
        // A new view for each case, so the direction left by the case before has no influence.
        const MapViewPtr v = view(Position(100, 100, 7));
        EXPECT_EQ(v->getCachedFirstVisibleFloor(), 0);
        v->setCameraPosition(Position(102, 100, 7));
        frame(v);
        ASSERT_EQ(v->getCachedFirstVisibleFloor(), 7);
        ASSERT_EQ(v->getFadeDirection(), 2u);
        // All targets lie under the roof, so the first visible floor stays 7 and the length of the
        // move alone decides the outcome.
        v->setCameraPosition(Position(102 + c.dx, 100 + c.dy, 7));
        frame(v);
        EXPECT_EQ(v->getFadeDirection(), c.jump ? 0u : 2u) << c.dx << "," << c.dy;
    }
}

TEST_F(MapViewTest, AFloorFadeReversesFromWhereItStood)
{
    fill(80, 80, 130, 120, 7);
    fill(103, 80, 130, 120, 6, Roof);
    at(10000);
    const MapViewPtr v = view(Position(100, 100, 7));
    v->setFloorViewMode(Ksc::FloorViewFade);
    frame(v);
    EXPECT_GE(v->fadeProgress(6), 1.0f) << "a jump shows every floor at once";
    at(11000);
    // Two squares are short enough to fade, and the roof now hides floor 6, so its fade starts at
    // 0.
    v->setCameraPosition(Position(102, 100, 7));
    frame(v);
    EXPECT_EQ(v->getFadeDirection(), 2u);
    EXPECT_FLOAT_EQ(v->fadeProgress(6), 0.0f);
    at(11200);
    // 0.4 after 200 ms means that a whole fade takes 500 ms.
    EXPECT_FLOAT_EQ(v->fadeProgress(6), 0.4f);
    v->setCameraPosition(Position(100, 100, 7));
    frame(v);
    EXPECT_EQ(v->getFadeDirection(), 1u);
    // The clock has not moved since the floor stood at 0.4, so the opposite fade begins at 1 - 0.4
    // = 0.6. Starting at 0 would make the floor jump in opacity.
    EXPECT_FLOAT_EQ(v->fadeProgress(6), 0.6f);
}

TEST_F(MapViewTest, TheParallelRebuildGivesTheSequentialLists)
{
    // Ground on three floors, roofs and walls scattered over the view.
    for (uint8_t z = 5; z <= 7; ++z) {
        for (int y = 20; y <= 180; ++y) {
            for (int x = 20; x <= 180; ++x) {
                // A number worked out from the square scatters the things without chance, so a
                // failure can be repeated. For (20, 20, 5) it is 140 + 260 + 5 = 405: divisible by
                // 3, so the upper floor gets a tile here, and by 5, so it is a roof; not by 11, so
                // there is no wall.
                const int k = x * 7 + y * 13 + z;
                if (z < 7 && k % 3 != 0)
                    continue;
                const TilePtr& tile = g_map.createTile(Position(x, y, z));
                tile->addThing(item(k % 5 == 0 ? Roof : Grass));
                if (k % 11 == 0)
                    tile->addThing(item(Wall));
            }
        }
    }
    const Position centre(100, 100, 7);
    const MapViewPtr sequential = view(centre, Size(151, 151));
    sequential->setParallelRebuild(false);
    // Asks for the lists again after the switch, so the ones compared below come from the
    // sequential walk.
    sequential->requestVisibleTilesUpdate();
    frame(sequential);
    const MapViewPtr parallel = view(centre, Size(151, 151));
    parallel->requestVisibleTilesUpdate();
    frame(parallel);

    ASSERT_TRUE(parallel->isLargeView());
    EXPECT_EQ(parallel->getMinFilledFloor(), sequential->getMinFilledFloor());
    EXPECT_EQ(parallel->getMaxFilledFloor(), sequential->getMaxFilledFloor());
    size_t total = 0;
    for (uint8_t z = 0; z <= g_gameConfig.getMapMaxZ(); ++z) {
        // The vectors are compared in order, so the parallel rebuild must deliver the same tiles
        // in the same sequence, not just the same set.
        EXPECT_EQ(positions(parallel->getFloorCaches()[z].tiles), positions(sequential->getFloorCaches()[z].tiles)) << "floor " << int(z);
        total += parallel->getFloorCaches()[z].tiles.size();
    }
    // Two empty results would be equal too; this makes sure there was something to compare.
    EXPECT_GT(total, 10000u);
}

TEST_F(MapViewTest, TheMapStoreTellsItsViews)
{
    fill(90, 90, 110, 110, 7);
    const MapViewPtr v = view(Camera);
    auto walker = creature(9);
    walker->setPosition(Position(95, 96, 7));
    v->followCreature(walker);

    g_map.setLight(Light{100, 215});
    EXPECT_TRUE(v->isDrawingLights());
    // The minimum is scaled to 255 and cut: 0.98 gives 249 and 0.99 gives 252. Both are above the
    // world light of 100, so the minimum decides in these checks.
    v->setMinimumAmbientLight(0.98f);
    EXPECT_TRUE(v->isDrawingLights()) << "249 is still dark";
    v->setMinimumAmbientLight(0.99f);
    EXPECT_FALSE(v->isDrawingLights()) << "252 is bright";
    // Taken away again, so that the next check depends on the world light of 255 alone.
    v->setMinimumAmbientLight(0);
    g_map.setLight(Light{255, 215});
    EXPECT_FALSE(v->isDrawingLights());
    // Underground the world light does not count.
    v->followCreature(nullptr);
    v->setCameraPosition(Position(100, 100, 9));
    v->updateLight();
    EXPECT_TRUE(v->isDrawingLights());
    // Black, although the world light is still at its full 255.
    EXPECT_EQ(v->getLightView()->getGlobalLight(), Color(0, 0, 0, 255));

    v->followCreature(walker);
    // The followed creature leaves the map here. The view must let go of it, and the camera stays
    // on the square where it last stood.
    g_map.cleanDynamicThings();
    EXPECT_FALSE(v->getFollowingCreature());
    EXPECT_EQ(v->getCameraPosition(), Position(95, 96, 7));

    frame(v);
    g_map.setCentralPosition(Position(101, 101, 7));
    EXPECT_TRUE(v->isVisibleTilesUpdateRequested());
    g_map.removeMapView(v);
    // Clears the request left by the first central position; otherwise the last check would see
    // that one, not the effect of the second.
    frame(v);
    g_map.setCentralPosition(Position(102, 101, 7));
    EXPECT_FALSE(v->isVisibleTilesUpdateRequested()) << "an unregistered view hears nothing";
}

// Recording.

class MapViewDrawTest : public MapViewTest
{
protected:
    // Starts with an empty log, so indices and counts refer to one drawing. The recorder is a
    // global pointer to a member of this fixture and is taken out again before anything else
    // draws.
    void record(const MapViewPtr& v)
    {
        log = ViewRecorder();
        drawsupport::setRecorder(&log);
        v->drawFloor();
        drawsupport::setRecorder(nullptr);
    }
    // Builds the line the recorder writes for a thing on a square. The camera's square is at
    // column 8 and row 6, and each floor up shifts the picture one square up and left. With the
    // camera at (102, 100, 7), a roof at (103, 101, 6) gets 256,192, the same place as the
    // camera's own square.
    std::string thingAt(const MapViewPtr& v, uint16_t id, const Position& p) const
    {
        const Position& c = v->getPosInfo().camera;
        const int dz = c.z - p.z;
        return fmt::format("thing {} {},{}", id, (p.x - c.x + 8 - dz) * 32, (p.y - c.y + 6 - dz) * 32);
    }
    ViewRecorder log;
};

TEST_F(MapViewDrawTest, FloorsDrawDeepestFirstWithTheShadowUnderTheCamera)
{
    const Position camera(100, 100, 9);
    g_map.createTile(Position(100, 100, 9))->addThing(item(Grass));
    g_map.createTile(Position(100, 100, 10))->addThing(item(Grass));
    g_map.createTile(Position(100, 100, 11))->addThing(item(Grass));
    const MapViewPtr v = view(camera);
    v->setShadowFloorIntensity(0.5f);
    record(v);

    const size_t deep = indexOf(log.lines, thingAt(v, Grass, {100, 100, 11}));
    const size_t under = indexOf(log.lines, thingAt(v, Grass, {100, 100, 10}));
    const size_t own = indexOf(log.lines, thingAt(v, Grass, {100, 100, 9}));
    // Smaller index means drawn earlier, so the deepest floor comes first and nearer ones are
    // painted over it.
    ASSERT_LT(deep, under);
    ASSERT_LT(under, own);
    ASSERT_LT(own, log.lines.size());
    // The search starts at the deep tile, so this finds a flush between the two floors: the lower
    // one is sent off before the next begins.
    EXPECT_LT(indexOf(log.lines, "flush", deep), under);
    // Only the floor right under the camera's is darkened, over its tiles.
    const size_t shadow = indexOf(log.lines, "fill 0,0 575,447");
    EXPECT_GT(shadow, under);
    EXPECT_LT(shadow, own);
    EXPECT_EQ(log.lines[shadow - 2], "order 4");
    // The opacity holds for one drawing, so it has to stand directly before the fill; anything in
    // between would take it instead.
    EXPECT_EQ(log.lines[shadow - 1], "opacity 0.5 once");
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "fill 0,0 575,447"), 1);
    // One for each of the floors 11, 10 and 9, which hold a tile.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "flush"), 3);
}

TEST_F(MapViewDrawTest, UpperFloorsShowTranslucentAroundTheCamera)
{
    fill(80, 80, 130, 120, 7);
    fill(103, 80, 130, 120, 6, Roof);
    const MapViewPtr v = view(Position(102, 100, 7));
    v->setFloorViewMode(Ksc::FloorViewAllTranslucent);
    frame(v);
    ASSERT_EQ(v->getCachedFirstVisibleFloor(), 7);
    record(v);
    // The camera moved up one floor stands at (103, 101).
    const size_t near = indexOf(log.lines, thingAt(v, Roof, {103, 101, 6}));
    const size_t far = indexOf(log.lines, thingAt(v, Roof, {106, 101, 6}));
    ASSERT_LT(near, log.lines.size());
    ASSERT_LT(far, log.lines.size());
    // The opacity is set for the roof and put back to 1 behind it, so it does not spread to what
    // is drawn next. Right over the camera it is 0.16, three squares further east 0.7.
    EXPECT_EQ(log.lines[near - 1], "opacity 0.16");
    EXPECT_EQ(log.lines[near + 1], "opacity 1");
    EXPECT_EQ(log.lines[far - 1], "opacity 0.7");
    const size_t own = indexOf(log.lines, thingAt(v, Grass, {102, 100, 7}));
    ASSERT_LT(own, log.lines.size());
    EXPECT_EQ(log.lines[own - 1].rfind("opacity", 0), std::string::npos) << "the camera floor is opaque";
}

TEST_F(MapViewDrawTest, SquaresBeforeAWalkerWaitForIt)
{
    // Both squares lie on the diagonal x + y = 200, where the lower left one, a, is normally drawn
    // first.
    const Position a(100, 100, 7);
    const Position b(101, 99, 7);
    g_map.createTile(a)->addThing(item(Grass));
    g_map.createTile(b)->addThing(item(Grass));
    const MapViewPtr v = view(Camera);
    record(v);
    EXPECT_LT(indexOf(log.lines, thingAt(v, Grass, a)), indexOf(log.lines, thingAt(v, Grass, b)));

    auto walker = creature(11);
    walker->setPosition(b);
    g_map.getTile(b)->addWalkingCreature(walker);
    record(v);
    // The order is now reversed: a waits until b and its walker are drawn, so the ground of a can
    // cover neither.
    EXPECT_GT(indexOf(log.lines, thingAt(v, Grass, a)), indexOf(log.lines, thingAt(v, Grass, b)));
    g_map.getTile(b)->removeWalkingCreature(walker);
}

// The name and bars over a creature go with its body at the view's edge:
// they are drawn while the middle of the body is on the part of the view
// that is shown, and not otherwise, whichever way the creature walks out
// or in. The body line is the creature's look (type 1) at its draw point.
TEST_F(MapViewDrawTest, CreatureInformationGoesWithItsBodyAtTheViewsEdge)
{
    fill(88, 90, 112, 110, 7);
    const MapViewPtr v = view(Camera);
    // Squares 93 .. 107 across and 95 .. 105 down are shown.
    const struct
    {
        const char* what;
        Position from, to;
        bool shownFirst, shownLast;
    } rows[] = {
        {"out to the east", Position(107, 100, 7), Position(108, 100, 7), true, false},
        {"in from the east", Position(108, 100, 7), Position(107, 100, 7), false, true},
        {"out to the west", Position(93, 100, 7), Position(92, 100, 7), true, false},
        {"in from the west", Position(92, 100, 7), Position(93, 100, 7), false, true},
        {"out to the north", Position(100, 95, 7), Position(100, 94, 7), true, false},
        {"in from the south", Position(100, 106, 7), Position(100, 105, 7), false, true},
        {"along the east edge", Position(107, 99, 7), Position(107, 100, 7), true, true},
    };
    // Each row plays in its own ten seconds, so the step of one row is over before the next
    // begins.
    int64_t now = 10'000;
    for (const auto& row : rows) {
        auto walker = creature(21);
        walker->setHealthPercent(50);
        walker->setSpeed(220);
        at(now);
        g_map.addThing(walker, row.from, -1);
        poll();
        g_map.removeThing(walker);
        // Lets the creature's next appearance, on the neighbouring square, count as a walk from
        // the old one. Standing still on the new square would leave nothing to test in between.
        walker->allowAppearWalk();
        g_map.addThing(walker, row.to, -1);
        ASSERT_TRUE(walker->isWalking()) << row.what;
        const int64_t step = walker->getStepDuration();
        // The start, the quarters of the step and a moment 100 ms past its end, by which time the
        // creature must stand.
        const int64_t times[] = {0, step / 4, step / 2, step * 3 / 4, step + 100};
        for (size_t i = 0; i < std::size(times); ++i) {
            at(now + times[i]);
            // Moving the clock alone changes nothing; the walk goes on in dispatcher events, which
            // must run before the frame.
            poll(3);
            frame(v);
            record(v);
            const Rect& shown = v->getSourceRect();
            bool bodyShown = false;
            for (const std::string& line : log.lines) {
                int x = 0;
                int y = 0;
                // Both numbers are read for type 1 alone. In a line such as "thing 100 256,192"
                // the first %d takes the rest of the id, "00", and then a space stands where the
                // comma should be, so the result is 1. Adding 16 gives the middle of a 32 pixel
                // body.
                if (std::sscanf(line.c_str(), "thing 1 %d,%d", &x, &y) == 2)
                    bodyShown = bodyShown || shown.contains(Point(x + 16, y + 16));
            }
            // Bars are recognised by their "fill" lines, so a fill drawn by anything else would
            // upset this check.
            const bool bars =
                std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) { return line.rfind("fill ", 0) == 0; });
            EXPECT_EQ(bars, bodyShown) << row.what << " at " << times[i] << " of " << step << " ms";
            // The step has just begun and the body is still drawn on the old square, so the row's
            // first square decides.
            if (i == 0)
                EXPECT_EQ(bars, row.shownFirst) << row.what << ", as the step begins";
            if (i + 1 == std::size(times))
                EXPECT_EQ(bars, row.shownLast) << row.what << ", once it ended";
        }
        EXPECT_FALSE(walker->isWalking()) << row.what;
        // The next row adds another creature with the same id, so this one has to leave the map
        // first.
        g_map.removeThing(walker);
        now += 10'000;
    }
}

TEST_F(MapViewDrawTest, TheViewportEdgeIsLeftOutUnlessAsked)
{
    // x 92 is the first column of the draw area, one to the left of the shown squares.
    const Position edge(92, 100, 7);
    g_map.createTile(edge)->addThing(item(Grass));
    g_map.createTile(Camera)->addThing(item(Grass));
    const MapViewPtr v = view(Camera);
    ASSERT_EQ(positions(v->getFloorCaches()[7].tiles).size(), 2u) << "cached all the same";
    record(v);
    // The index equals the number of lines when nothing was found: the tile is in the cache, yet
    // it was not drawn.
    EXPECT_EQ(indexOf(log.lines, thingAt(v, Grass, edge)), log.lines.size());

    v->setDrawViewportEdge(true);
    v->setVisibleDimension(Size(15, 11));
    frame(v);
    record(v);
    EXPECT_LT(indexOf(log.lines, thingAt(v, Grass, edge)), log.lines.size());
}

TEST_F(MapViewDrawTest, TheHighlightFollowsTheMouseAndLeavesWithIt)
{
    fill(90, 90, 110, 110, 7);
    const MapViewPtr v = view(Camera);
    v->setDrawHighlightTarget(true);
    // The middle of the window, which is the camera's square.
    mouseAt(Point(240, 176));
    v->move(0, 0); // asks for the view information again
    frame(v);
    ASSERT_EQ(v->getMousePosition(), Camera);
    ASSERT_TRUE(v->getHighlightedTile());
    EXPECT_TRUE(v->getHighlightedTile()->isSelected());
    // Keeps hold of the tile, as the view forgets it once the mouse has left and its mark must
    // still be checked.
    const TilePtr lit = v->getHighlightedTile();

    // Beyond the window's 480 pixels of width. Drawing the floor is enough for the view to notice
    // it.
    mouseAt(Point(700, 10));
    record(v);
    EXPECT_TRUE(v->getMousePosition().isUnset());
    EXPECT_FALSE(v->getHighlightedTile());
    // Dropping the reference would not do: the tile carries its own mark and would stay lit.
    EXPECT_FALSE(lit->isSelected());
}
