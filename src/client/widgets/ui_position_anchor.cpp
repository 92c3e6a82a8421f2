/*
 * Turns a map position into a coordinate for the anchor layout: the parent is given as the hooked
 * widget, then asked as a minimap for the position's square, of which one edge or centre is
 * returned.
 */
#include "client/widgets/ui_position_anchor.h"

#include "client/widgets/ui_minimap.h"

UIPositionAnchor::~UIPositionAnchor() = default;

UIWidgetPtr UIPositionAnchor::getHookedWidget(const UIWidgetPtr& /*widget*/, const UIWidgetPtr& parentWidget) const { return parentWidget; }

int32_t UIPositionAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& /*parentWidget*/) const
{
    // Under a parent that is no minimap there is no camera to place the position with, so the
    // anchor hooks at 0.
    const auto* minimap = dynamic_cast<const UIMinimap*>(hookedWidget.get());
    if (!minimap)
        return 0;
    const Rect r = minimap->getTileRect(m_hookedPosition);
    if (!r.isValid())
        return 0;
    switch (m_hookedEdge) {
        case Fw::AnchorTop:
            return r.top();
        case Fw::AnchorBottom:
            return r.bottom();
        case Fw::AnchorLeft:
            return r.left();
        case Fw::AnchorRight:
            return r.right();
        case Fw::AnchorVerticalCenter:
            // Integer division rounds the half down: a top of 10 and a bottom of 13 give 11.
            return r.top() + (r.bottom() - r.top()) / 2;
        case Fw::AnchorHorizontalCenter:
            return r.left() + (r.right() - r.left()) / 2;
        default:
            return 0;
    }
}
