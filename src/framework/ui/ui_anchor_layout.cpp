#include "framework/ui/ui_anchor_layout.h"

bool UIAnchorGroup::addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    for (const UIAnchorPtr& anchor : m_anchors) {
        if (anchor->getAnchoredEdge() != anchoredEdge)
            continue;
        if (anchor->getHookedWidgetId() == hookedWidgetId && anchor->getHookedEdge() == hookedEdge)
            return false;
        anchor->setHook(std::string(hookedWidgetId), hookedEdge);
        return true;
    }
    if (hookedWidgetId == "none")
        return false;
    m_anchors.push_back(std::make_shared<UIAnchor>(anchoredEdge, std::string(hookedWidgetId), hookedEdge));
    return true;
}

void UIAnchorGroup::addAnchor(const UIAnchorPtr& anchor)
{
    for (UIAnchorPtr& held : m_anchors) {
        if (held->getAnchoredEdge() == anchor->getAnchoredEdge()) {
            held = anchor;
            return;
        }
    }
    m_anchors.push_back(anchor);
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    UIAnchorGroupPtr& group = m_anchorsGroups[anchoredWidget];
    if (!group)
        group = std::make_shared<UIAnchorGroup>();
    if (group->addAnchor(anchoredEdge, hookedWidgetId, hookedEdge))
        update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    if (m_anchorsGroups.erase(anchoredWidget) > 0)
        update();
}

UIAnchorGroupPtr UIAnchorLayout::getAnchorGroup(const UIWidgetPtr& widget) const
{
    const auto it = m_anchorsGroups.find(widget);
    return it != m_anchorsGroups.end() ? it->second : nullptr;
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(anchoredWidget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(anchoredWidget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(anchoredWidget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}
