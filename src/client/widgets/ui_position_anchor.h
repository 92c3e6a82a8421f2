#pragma once

#include <memory>

#include "client/world/position.h"
#include "framework/ui/ui_anchor_layout.h"

// An anchor whose hooked edge is the square of a map position on the
// minimap that holds the anchored widget.
class UIPositionAnchor : public UIAnchor
{
public:
    UIPositionAnchor(Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
        : UIAnchor(anchoredEdge, {}, hookedEdge), m_hookedPosition(hookedPosition)
    {}
    ~UIPositionAnchor() override;

    // Always the parent: the minimap itself.
    UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) const override;
    // The edge of the position's square; 0 when the square is off the
    // camera's floor or the edge is none.
    int32_t getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) const override;

    const Position& getHookedPosition() const { return m_hookedPosition; }

private:
    Position m_hookedPosition;
};
