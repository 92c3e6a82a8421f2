#pragma once

#include <memory>

#include "client/world/position.h"
#include "framework/ui/ui_anchor_layout.h"

// The anchor layout of a minimap: besides the ordinary anchors, a child's
// edge can hang on a map position, placed through the minimap's camera and
// scale.
class UIMapAnchorLayout : public UIAnchorLayout
{
public:
    using UIAnchorLayout::UIAnchorLayout;
    ~UIMapAnchorLayout() override;

    void addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge);
    void fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);
    void centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);
};

using UIMapAnchorLayoutPtr = std::shared_ptr<UIMapAnchorLayout>;
