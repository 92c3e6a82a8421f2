/*
 * Holds a camera position and a zoom, and passes both with the widget's padding rectangle to
 * g_minimap for conversions and to the map singletons for drawing. A zoom or camera change runs in
 * a fixed order: store the new state, update the layout so that pinned children move, then call
 * the Lua hook with the new and the old value. Anchors on map positions live in a
 * UIMapAnchorLayout, made by whichever comes first, an anchor request or the foreground draw. The
 * display switches only ask for a repaint, as they move no child.
 */
#include "client/widgets/ui_minimap.h"

#include <algorithm>
#include <cmath>

#include "client/map/minimap.h"
#include "client/map/satellite_map.h"
#include "client/widgets/ui_map_anchor_layout.h"
#include "client/widgets/ui_position_anchor.h"
#include "client/world/world_lua_values.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_callouts.h"

UIMinimap::~UIMinimap() = default;

// The current zoom is accepted before the range check, so asking for it again succeeds even after
// the limits were narrowed past it. A zoom of 3 gives a scale of 8, and -2 gives 0.25.
bool UIMinimap::setZoom(int8_t zoom)
{
    if (zoom == m_zoom)
        return true;
    if (zoom < m_minZoom || zoom > m_maxZoom)
        return false;
    const int8_t old = m_zoom;
    // ldexp stays exact for every 8-bit zoom, where a shift would not.
    m_scale = static_cast<float>(std::ldexp(1.0, zoom));
    m_zoom = zoom;
    // Position anchors read the scale through getTileRect, so scale and zoom must both be stored
    // by now. The hook comes last, so that a handler sees children already in their new places.
    updateLayoutNow();
    onZoomChange(zoom, old);
    return true;
}

void UIMinimap::setCameraPosition(const Position& position)
{
    if (position == m_cameraPosition)
        return;
    moveCamera(position);
}

void UIMinimap::moveCamera(const Position& position)
{
    // A copy, since the next line overwrites the member and the hook still needs the old value.
    const Position old = m_cameraPosition;
    m_cameraPosition = position;
    updateLayoutNow();
    onCameraPositionChange(position, old);
}

bool UIMinimap::floorUp()
{
    // The step is tried on a copy: when it is refused, the camera stays put and neither layout nor
    // hook runs.
    Position p = m_cameraPosition;
    if (!p.up())
        return false;
    moveCamera(p);
    return true;
}

bool UIMinimap::floorDown()
{
    Position p = m_cameraPosition;
    if (!p.down())
        return false;
    moveCamera(p);
    return true;
}

Point UIMinimap::getTilePoint(const Position& position) const { return g_minimap.getTilePoint(position, getPaddingRect(), m_cameraPosition, m_scale); }

Position UIMinimap::getTilePosition(const Point& point) const { return g_minimap.getTilePosition(point, getPaddingRect(), m_cameraPosition, m_scale); }

Rect UIMinimap::getTileRect(const Position& position) const { return g_minimap.getTileRect(position, getPaddingRect(), m_cameraPosition, m_scale); }

UIAnchorLayout* UIMinimap::anchorLayout()
{
    // Anchors asked for before the first draw are kept: the layout is made
    // for them here as it would be there.
    if (!getLayout())
        setLayout(std::make_shared<UIMapAnchorLayout>(static_self_cast<UIWidget>()));
    const UILayoutPtr& layout = getLayout();
    // Another kind of anchor layout passes too, which is why the cast stops at the base class. For
    // any other layout the null makes anchorPosition add nothing.
    return layout && layout->isUIAnchorLayout() ? static_cast<UIAnchorLayout*>(layout.get()) : nullptr;
}

void UIMinimap::anchorPosition(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    if (UIAnchorLayout* layout = anchorLayout())
        layout->addAnchor(anchoredWidget, std::make_shared<UIPositionAnchor>(anchoredEdge, hookedPosition, hookedEdge));
}

void UIMinimap::fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    // With all four edges hung on the same square, the child takes its size as well as its place,
    // and so follows the zoom.
    anchorPosition(anchoredWidget, Fw::AnchorLeft, hookedPosition, Fw::AnchorLeft);
    anchorPosition(anchoredWidget, Fw::AnchorRight, hookedPosition, Fw::AnchorRight);
    anchorPosition(anchoredWidget, Fw::AnchorTop, hookedPosition, Fw::AnchorTop);
    anchorPosition(anchoredWidget, Fw::AnchorBottom, hookedPosition, Fw::AnchorBottom);
}

void UIMinimap::centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    anchorPosition(anchoredWidget, Fw::AnchorHorizontalCenter, hookedPosition, Fw::AnchorHorizontalCenter);
    anchorPosition(anchoredWidget, Fw::AnchorVerticalCenter, hookedPosition, Fw::AnchorVerticalCenter);
}

void UIMinimap::setSatelliteMode(bool enable)
{
    if (enable == m_satelliteMode)
        return;
    m_satelliteMode = enable;
    requestRepaint();
}

void UIMinimap::setUseStaticMinimap(bool enable)
{
    if (enable == m_useStaticMinimap)
        return;
    m_useStaticMinimap = enable;
    requestRepaint();
}

void UIMinimap::setFloorSeparatorOpacity(float opacity)
{
    // Clamping before the comparison means that a repeated 1.5 is seen as the stored 1.0 and asks
    // for no second repaint.
    const float clamped = std::clamp(opacity, 0.0f, 1.0f);
    if (clamped == m_floorSeparatorOpacity)
        return;
    m_floorSeparatorOpacity = clamped;
    requestRepaint();
}

void UIMinimap::updateLayoutNow()
{
    if (const UILayoutPtr& layout = getLayout())
        layout->update();
}

void UIMinimap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    if (!getLayout())
        setLayout(std::make_shared<UIMapAnchorLayout>(static_self_cast<UIWidget>()));

    const Rect rect = getPaddingRect();
    const int floor = m_cameraPosition.z;
    // Satellite mode goes first, but each source is used only if it has chunks for the camera's
    // floor. With both switches on and no satellite chunks there, the static chunks are tried, and
    // the blocks remain as the last resort.
    if (m_satelliteMode && g_satelliteMap.hasChunksForView(floor))
        g_satelliteMap.drawChunks(rect, m_cameraPosition, m_scale, getColor(), m_floorSeparatorOpacity);
    else if (m_useStaticMinimap && g_satelliteMap.hasMinimapChunksForFloor(floor))
        g_satelliteMap.drawMinimapChunks(rect, m_cameraPosition, m_scale, getColor());
    else
        g_minimap.drawBlocks(rect, m_cameraPosition, m_scale, getColor());
}

void UIMinimap::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Tags take effect in the order they are met. A zoom of 7 is refused under the default limit
    // of 5 unless a max-zoom of at least 7 was applied before it.
    for (const KSMLNodePtr& node : styleNode->allChildren()) {
        const std::string& tag = node->tag();
        if (tag == "zoom")
            setZoom(static_cast<int8_t>(node->value<int>()));
        else if (tag == "max-zoom")
            setMaxZoom(static_cast<int8_t>(node->value<int>()));
        else if (tag == "min-zoom")
            setMixZoom(static_cast<int8_t>(node->value<int>()));
    }
}

void UIMinimap::onZoomChange(int zoom, int oldZoom) { callLuaField("onZoomChange", zoom, oldZoom); }

void UIMinimap::onCameraPositionChange(const Position& position, const Position& oldPosition)
{
    callLuaField("onCameraPositionChange", position, oldPosition);
}
