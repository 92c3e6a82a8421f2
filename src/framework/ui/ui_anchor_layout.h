#pragma once

#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/ui/ui_const.h"
#include "framework/ui/ui_layout.h"

// One tie of an edge of the anchored widget to an edge of another widget
// ("parent", "next", "prev" or a sibling's id). A hooked edge of none marks
// an anchor that was removed.
class UIAnchor : public std::enable_shared_from_this<UIAnchor>
{
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
        : m_anchoredEdge(anchoredEdge), m_hookedEdge(hookedEdge), m_hookedWidgetId(std::move(hookedWidgetId))
    {}
    virtual ~UIAnchor() = default;

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }

    void setHook(std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
    {
        m_hookedWidgetId = std::move(hookedWidgetId);
        m_hookedEdge = hookedEdge;
    }

protected:
    Fw::AnchorEdge m_anchoredEdge;
    Fw::AnchorEdge m_hookedEdge;
    std::string m_hookedWidgetId;
};

// The anchors of one widget, at most one per anchored edge, in the order
// their edges were first added.
class UIAnchorGroup : public std::enable_shared_from_this<UIAnchorGroup>
{
public:
    // True when the group changed. An anchor on an edge already held takes
    // the new hook in place; the id "none" never creates an anchor.
    bool addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    // A ready-made anchor replaces the one on its edge, or is appended.
    void addAnchor(const UIAnchorPtr& anchor);

    const std::vector<UIAnchorPtr>& getAnchors() const { return m_anchors; }
    void clearAnchors() { m_anchors.clear(); }

    bool isUpdated() const { return m_updated; }
    void setUpdated(bool updated) { m_updated = updated; }

private:
    std::vector<UIAnchorPtr> m_anchors;
    bool m_updated = true;
};

// The default layout of a widget with children: it keeps one anchor group
// per anchored child. Placing the children from their anchors comes with
// the anchor-layout work; until then a placement moves nothing.
class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    void removeAnchors(const UIWidgetPtr& anchoredWidget);
    bool hasAnchors(const UIWidgetPtr& anchoredWidget) const { return m_anchorsGroups.contains(anchoredWidget); }
    // Null when the widget has none; nothing is created.
    UIAnchorGroupPtr getAnchorGroup(const UIWidgetPtr& widget) const;
    void centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);
    void fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);

    void addWidget(const UIWidgetPtr&) override { update(); }
    void removeWidget(const UIWidgetPtr& widget) override { removeAnchors(widget); }

    bool isUIAnchorLayout() const override { return true; }

private:
    absl::flat_hash_map<UIWidgetPtr, UIAnchorGroupPtr> m_anchorsGroups;
};
