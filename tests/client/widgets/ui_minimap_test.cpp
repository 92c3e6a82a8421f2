// The minimap widget's zoom, camera and floors, and children pinned to map
// positions.
#include <gtest/gtest.h>

#include "client/game/game_config.h"
#include "client/map/minimap.h"
#include "client/widgets/ui_map_anchor_layout.h"
#include "client/widgets/ui_minimap.h"
#include "client/widgets/ui_position_anchor.h"
#include "widget_test_helpers.h"

namespace {

class UIMinimapTest : public WidgetTest
{
protected:
    std::shared_ptr<UIMinimap> makeMinimap()
    {
        auto minimap = make<UIMinimap>();
        minimap->setRect(Rect(0, 0, 200, 200));
        poll(4);
        return minimap;
    }

    // Adding the child also gives the parent a plain anchor layout if it has none, so a test that
    // wants the minimap to make its own layout must not start with this.
    UIWidgetPtr makeChild(const UIWidgetPtr& parent)
    {
        auto child = make<UIWidget>();
        child->setRect(Rect(0, 0, 10, 10));
        parent->addChild(child);
        return child;
    }
};

TEST_F(UIMinimapTest, ZoomIsAPowerOfTwoWithinTheLimits)
{
    auto minimap = makeMinimap();
    logEvent(minimap, "onZoomChange");
    EXPECT_TRUE(minimap->setZoom(0));
    EXPECT_EQ(events(), "") << "an unchanged zoom is accepted silently";
    EXPECT_FALSE(minimap->setZoom(6));

    // The scale is 2 to the power of the zoom: -2 gives 0.25 and 5 gives 32. The event carries the
    // new zoom first and then the old one.
    EXPECT_TRUE(minimap->setZoom(-2));
    EXPECT_FLOAT_EQ(minimap->getScale(), 0.25f);
    EXPECT_EQ(events(), "-2,0;");

    ASSERT_TRUE(minimap->setZoom(5));
    EXPECT_FLOAT_EQ(minimap->getScale(), 32.0f);
    // Zooming in raises the number here, unlike on the map widget, where it lowers it. At the
    // maximum of 5 the step in is refused, and the step out gives 4.
    EXPECT_FALSE(minimap->zoomIn());
    EXPECT_TRUE(minimap->zoomOut());
    EXPECT_EQ(minimap->getZoom(), 4);

    // Limits widened far: the scale stays a power of two, never a wrapped shift.
    minimap->setMaxZoom(100);
    minimap->setMixZoom(-100);
    ASSERT_TRUE(minimap->setZoom(40));
    EXPECT_FLOAT_EQ(minimap->getScale(), std::ldexp(1.0f, 40));
    ASSERT_TRUE(minimap->setZoom(-40));
    EXPECT_FLOAT_EQ(minimap->getScale(), std::ldexp(1.0f, -40));
}

TEST_F(UIMinimapTest, StyleKeysApplyInTheirOrder)
{
    auto minimap = makeMinimap();
    // Keys are applied one by one as listed, so the 7 is refused before the maximum of 8 arrives.
    // The second style succeeds because that maximum is already in place.
    applyStyle(minimap, {{"zoom", "7"}, {"max-zoom", "8"}});
    EXPECT_EQ(minimap->getZoom(), 0) << "zoom 7 was checked against the old maximum";
    EXPECT_EQ(minimap->getMaxZoom(), 8);
    applyStyle(minimap, {{"min-zoom", "-1"}, {"zoom", "7"}});
    EXPECT_EQ(minimap->getMinZoom(), -1);
    EXPECT_EQ(minimap->getZoom(), 7);
}

TEST_F(UIMinimapTest, FloorsStepWithinTheMapAndMoveTheCamera)
{
    auto minimap = makeMinimap();
    logEvent(minimap, "onCameraPositionChange");
    EXPECT_TRUE(minimap->floorDown()) << "from the unset floor 255 the step wraps to floor 0";
    EXPECT_EQ(minimap->getCameraPosition().z, 0);
    EXPECT_FALSE(minimap->floorUp());

    // Going down raises z, so the last floor refuses floorDown and floorUp takes 15 to 14.
    minimap->setCameraPosition(Position(100, 100, g_gameConfig.getMapMaxZ()));
    EXPECT_FALSE(minimap->floorDown());
    EXPECT_TRUE(minimap->floorUp());
    EXPECT_EQ(minimap->getCameraPosition(), Position(100, 100, g_gameConfig.getMapMaxZ() - 1));
    // Setting the position it already has fires nothing, nor do the two refused steps, which
    // leaves three events. In the first, the old position is nil and the logging function leaves
    // it out.
    minimap->setCameraPosition(minimap->getCameraPosition());
    // The unset position reaches scripts as nil.
    EXPECT_EQ(events(), "65535:65535:0;100:100:15,65535:65535:0;100:100:14,100:100:15;");
}

TEST_F(UIMinimapTest, FloorSeparatorOpacityIsClamped)
{
    auto minimap = makeMinimap();
    minimap->setFloorSeparatorOpacity(1.5f);
    EXPECT_FLOAT_EQ(minimap->getFloorSeparatorOpacity(), 1.0f);
    minimap->setFloorSeparatorOpacity(-0.5f);
    EXPECT_FLOAT_EQ(minimap->getFloorSeparatorOpacity(), 0.0f);
}

TEST_F(UIMinimapTest, PositionAnchorsHookTheEdgesOfTheTileSquare)
{
    auto minimap = makeMinimap();
    minimap->setCameraPosition(Position(100, 100, 7));
    // Zoom 2 makes a square 4 pixels wide, so the hooked one, 3 east and 2 north of the camera, is
    // 12 pixels right and 8 up, well inside the 200 by 200 widget.
    ASSERT_TRUE(minimap->setZoom(2));
    const Position hooked(103, 98, 7);
    const Rect r = g_minimap.getTileRect(hooked, minimap->getPaddingRect(), minimap->getCameraPosition(), minimap->getScale());
    ASSERT_TRUE(r.isValid());
    // The centres are halved from inclusive edges and round down: edges at 10 and 13 hook at 11.
    // No edge and an edge value of 7 both hook at 0.
    const struct
    {
        Fw::AnchorEdge edge;
        int expected;
    } rows[] = {
        {Fw::AnchorNone, 0},
        {Fw::AnchorTop, r.top()},
        {Fw::AnchorBottom, r.bottom()},
        {Fw::AnchorLeft, r.left()},
        {Fw::AnchorRight, r.right()},
        {Fw::AnchorVerticalCenter, r.top() + (r.bottom() - r.top()) / 2},
        {Fw::AnchorHorizontalCenter, r.left() + (r.right() - r.left()) / 2},
        {static_cast<Fw::AnchorEdge>(7), 0},
    };
    for (const auto& row : rows) {
        const UIPositionAnchor anchor(Fw::AnchorTop, hooked, row.edge);
        EXPECT_EQ(anchor.getHookedPoint(minimap, minimap), row.expected) << "edge " << static_cast<int>(row.edge);
        EXPECT_EQ(anchor.getHookedWidget(nullptr, minimap), minimap);
        // The camera is on floor 7, so a position on floor 6 has no square in view and hooks at 0
        // whatever the edge.
        const UIPositionAnchor otherFloor(Fw::AnchorTop, Position(103, 98, 6), row.edge);
        EXPECT_EQ(otherFloor.getHookedPoint(minimap, minimap), 0) << "another floor, edge " << static_cast<int>(row.edge);
    }
}

TEST_F(UIMinimapTest, ChildrenCentredOnAPositionFollowTheCameraAtOnce)
{
    auto minimap = makeMinimap();
    minimap->setCameraPosition(Position(100, 100, 7));
    // Anchored before any draw: the anchors are kept, not lost.
    auto child = make<UIWidget>();
    child->setRect(Rect(0, 0, 10, 10));
    // The child has no parent yet and the minimap no layout, so this call has to make the layout
    // and keep the anchors in it until addChild below.
    minimap->centerInPosition(child, Position(100, 100, 7));
    ASSERT_NE(minimap->getLayout(), nullptr);
    EXPECT_NE(dynamic_cast<UIMapAnchorLayout*>(minimap->getLayout().get()), nullptr);
    minimap->addChild(child);
    minimap->getLayout()->update();

    // The expected centre is worked out afresh from the current camera and scale on each call, so
    // the same lambda serves before the move, after it and after the zoom.
    const auto centreOf = [&] {
        const Rect r = g_minimap.getTileRect(Position(100, 100, 7), minimap->getPaddingRect(), minimap->getCameraPosition(), minimap->getScale());
        return Point(r.left() + (r.right() - r.left()) / 2, r.top() + (r.bottom() - r.top()) / 2);
    };
    const Point before = child->getRect().center();
    EXPECT_EQ(before, centreOf());

    // No update or poll comes between the move and the reading, so the setter itself must bring
    // the children into place.
    minimap->setCameraPosition(Position(101, 100, 7));
    const Point moved = child->getRect().center();
    EXPECT_LT(moved.x, before.x) << "the camera went east, the pinned child west";
    EXPECT_EQ(moved.y, before.y);
    EXPECT_EQ(moved, centreOf());

    ASSERT_TRUE(minimap->setZoom(1));
    EXPECT_EQ(child->getRect().center(), centreOf()) << "after a zoom change in the same frame";
}

TEST_F(UIMinimapTest, ALayoutTheWidgetAlreadyHasIsKept)
{
    auto minimap = makeMinimap();
    minimap->setCameraPosition(Position(100, 100, 7));
    // The child is added before any position anchor is asked for, so a plain layout already
    // exists. fillPosition must then use it rather than put a map layout in its place.
    const UIWidgetPtr child = makeChild(minimap);
    const UILayoutPtr plain = minimap->getLayout();
    ASSERT_NE(plain, nullptr) << "adding a child gives a plain anchor layout";
    minimap->fillPosition(child, Position(100, 100, 7));
    EXPECT_EQ(minimap->getLayout(), plain);
    const Rect r = g_minimap.getTileRect(Position(100, 100, 7), minimap->getPaddingRect(), minimap->getCameraPosition(), minimap->getScale());
    EXPECT_EQ(child->getRect(), r) << "the position anchors work in any anchor layout";

    // Drawing is another moment at which the layout could be exchanged, so the pointer is compared
    // once more.
    minimap->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_EQ(minimap->getLayout(), plain);
    // With no child there is nothing to anchor; the call only has to return.
    minimap->anchorPosition(nullptr, Fw::AnchorTop, Position(100, 100, 7), Fw::AnchorTop);
}

} // namespace
