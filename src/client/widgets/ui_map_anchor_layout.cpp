/*
 * Ties widgets to map positions by adding a UIPositionAnchor for each edge or centre line. The
 * fill and centre helpers both go through addPositionAnchor.
 */
#include "client/widgets/ui_map_anchor_layout.h"

#include "client/widgets/ui_position_anchor.h"

UIMapAnchorLayout::~UIMapAnchorLayout() = default;

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition,
                                          Fw::AnchorEdge hookedEdge)
{
    // A null widget is ignored, so the helpers below need no check of their own.
    if (!anchoredWidget)
        return;
    addAnchor(anchoredWidget, std::make_shared<UIPositionAnchor>(anchoredEdge, hookedPosition, hookedEdge));
}

void UIMapAnchorLayout::fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    // Pinning all four edges sets the widget's size as well as its place.
    addPositionAnchor(anchoredWidget, Fw::AnchorLeft, hookedPosition, Fw::AnchorLeft);
    addPositionAnchor(anchoredWidget, Fw::AnchorRight, hookedPosition, Fw::AnchorRight);
    addPositionAnchor(anchoredWidget, Fw::AnchorTop, hookedPosition, Fw::AnchorTop);
    addPositionAnchor(anchoredWidget, Fw::AnchorBottom, hookedPosition, Fw::AnchorBottom);
}

void UIMapAnchorLayout::centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    // Only the centre lines are pinned, which leaves the size free.
    addPositionAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedPosition, Fw::AnchorHorizontalCenter);
    addPositionAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedPosition, Fw::AnchorVerticalCenter);
}
