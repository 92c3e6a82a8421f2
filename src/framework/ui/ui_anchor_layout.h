#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include "framework/stdext/rect.h"
#include "framework/ui/ui_const.h"
#include "framework/ui/ui_layout.h"

// One tie of an edge of the anchored widget to an edge of another widget
// ("parent", "next", "prev" or a sibling's id). A hooked edge of none marks
// an anchor that was removed.
class UIAnchor : public std::enable_shared_from_this<UIAnchor>
{
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
        : m_anchoredEdge(anchoredEdge), m_hookedEdge(hookedEdge), m_hookedWidgetId(std::move(hookedWidgetId)), m_hookKind(hookKindOf(m_hookedWidgetId))
    {}
    virtual ~UIAnchor() = default;

    // The widget whose edge gives the coordinate, or null when none is found.
    virtual UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) const;
    // The coordinate of the hooked edge; the parent is measured inside its
    // padding and scroll offset.
    virtual int32_t getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) const;

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }

    // What the hooked id names, read once per hook: a placement pass then
    // compares no text for the parent and the neighbours.
    enum class HookKind : uint8_t
    {
        Parent,
        Next,
        Prev,
        Sibling,
    };
    HookKind getHookKind() const { return m_hookKind; }

protected:
    static HookKind hookKindOf(std::string_view id)
    {
        return id == "parent" ? HookKind::Parent : id == "next" ? HookKind::Next : id == "prev" ? HookKind::Prev : HookKind::Sibling;
    }

    Fw::AnchorEdge m_anchoredEdge;
    Fw::AnchorEdge m_hookedEdge;
    std::string m_hookedWidgetId;
    HookKind m_hookKind;

private:
    // Only the group changes a hook, so that its copy of the hook (see
    // UIAnchorGroup::Hook) stays the anchor's.
    friend class UIAnchorGroup;
    void setHook(std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
    {
        m_hookedWidgetId = std::move(hookedWidgetId);
        m_hookedEdge = hookedEdge;
        m_hookKind = hookKindOf(m_hookedWidgetId);
    }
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
    void clearAnchors()
    {
        m_anchors.clear();
        m_hooks.clear();
        m_loopedInPass = 0;
    }

    // What a placement reads of each anchor, beside the group's own state
    // and in the anchors' order: a pass over thousands of widgets touches
    // no anchor object of its own, only those of a subclass (custom), which
    // place through their virtual steps, and those hooked by id.
    struct Hook
    {
        Fw::AnchorEdge anchoredEdge;
        Fw::AnchorEdge hookedEdge;
        UIAnchor::HookKind kind;
        bool custom;
    };
    absl::Span<const Hook> getHooks() const { return m_hooks; }

    // Placed in the layout's given pass (a new group counts as placed in the
    // pass it was made in). A stamp, so a pass starts without a walk over
    // every group.
    bool isUpdated(uint64_t pass) const { return m_placedInPass == pass; }
    void setUpdated(uint64_t pass) { m_placedInPass = pass; }
    // Set while the widget is being placed, so that a chain leading back to
    // it is caught instead of followed.
    bool isPlacing() const { return m_placing; }
    void setPlacing(bool placing) { m_placing = placing; }
    // The widgets of a reported loop are placed in the pass that finds the
    // loop, from where the others stand then, and stay there in later passes
    // until an anchor changes; moving them every pass would never let the
    // passes settle.
    bool isLooped(uint64_t pass) const { return m_loopedInPass != 0 && m_loopedInPass != pass; }
    void setLooped(uint64_t pass) { m_loopedInPass = pass; }

private:
    static Hook hookOf(const UIAnchor& anchor);

    uint64_t m_placedInPass = 0;
    bool m_placing = false;
    uint64_t m_loopedInPass = 0;
    absl::InlinedVector<Hook, 4> m_hooks;
    std::vector<UIAnchorPtr> m_anchors;
};

// The default layout of a widget with children: it keeps one anchor group
// per anchored child and places each child from its anchors, the widgets it
// hangs on first.
class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    // A ready-made anchor (a subclass may hook other things than widgets);
    // it replaces the widget's anchor on the same edge.
    void addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor);
    void removeAnchors(const UIWidgetPtr& anchoredWidget);
    bool hasAnchors(const UIWidgetPtr& anchoredWidget) const { return m_anchorsGroups.contains(anchoredWidget); }
    // Null when the widget has none; nothing is created.
    UIAnchorGroupPtr getAnchorGroup(const UIWidgetPtr& widget) const;
    void centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);
    void fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);

    void addWidget(const UIWidgetPtr&) override { update(); }
    void removeWidget(const UIWidgetPtr& widget) override { removeAnchors(widget); }

    bool isUIAnchorLayout() const override { return true; }

    // Places the widget, and first every not yet placed widget it hangs on.
    // True when a rectangle changed. The chain is walked with an explicit
    // stack: a long "prev" chain must not run the thread out of stack.
    // A pass hands in the entries of the parent's child list and of the
    // group map themselves, so the placement takes its own references
    // before a step that may run handlers (which may change either).
    virtual bool updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup, UIWidgetPtr first = nullptr);

protected:
    bool internalUpdate() override;

private:
    void reportLoop(const UIWidgetPtr& widget, UIAnchorGroup& group, const UIWidgetPtr& parent);
    void markLooped(UIAnchorGroup& group);
    // The widget's group, made (as placed in this pass) when it has none.
    UIAnchorGroup& groupOf(const UIWidgetPtr& widget);
    // Places a widget whose anchors need no frame; false, having changed
    // nothing, for any other.
    bool placePlainly(const UIWidgetPtr& widget, UIAnchorGroup& group, bool& changed);
    // The group of a hooked widget not yet placed in this pass; null for the
    // parent, a widget placed already and one without a group.
    const UIAnchorGroupPtr* unplacedGroupOf(const UIWidgetPtr& hooked, const UIWidgetPtr& parent) const;
    // Marks the group placed and gives the widget its rectangle.
    bool finishPlacement(UIWidget& placed, UIAnchorGroup& group, const Rect& rect);

    // The widget being placed and its group, held by the frame of a widget
    // placed first because another hangs on it (placing it may run handlers
    // that take it out of the tree); the first widget's frame holds none.
    struct PlaceFrame
    {
        UIWidgetPtr widget;
        UIAnchorGroupPtr group;
        size_t nextAnchor = 0;
        // The rectangle as the anchors read so far give it.
        Rect rect;
        bool verticalSet = false;
        bool horizontalSet = false;
        // The CSS values of a widget made from HTML (see the .cpp).
        int32_t runTopMargin = 0;
        int32_t runWidth = 0;
        UIWidgetPtr containingBlock;
    };
    static void prepareHtmlFrame(PlaceFrame& frame, const UIWidget& widget, const UIWidgetPtr& parent);
    // Buffers kept between passes; a nested pass finds them taken and
    // starts with empty ones.
    std::vector<std::pair<UIWidgetPtr, UIAnchorGroupPtr>> m_passEntries;
    std::vector<PlaceFrame> m_placeStack;
    size_t m_placedGroups = 0;
    uint64_t m_pass = 0;
    // Placed last in this pass (compared, never followed).
    const UIWidget* m_lastPlaced = nullptr;
    bool m_loopReported = false;
    // Whether some group is marked looped; any change of the anchors gives
    // every widget another chance.
    bool m_hasLoops = false;
    void forgetLoops();
    absl::flat_hash_map<UIWidgetPtr, UIAnchorGroupPtr> m_anchorsGroups;
};
