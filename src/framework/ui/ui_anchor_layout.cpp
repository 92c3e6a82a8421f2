#include "framework/ui/ui_anchor_layout.h"
#include "framework/stdext/invariant.h"

#include <algorithm>
#include <typeinfo>

#include "framework/core/logger.h"
#include "framework/ui/ui_widget.h"

namespace {

// The two steps of the base anchor, for a placement that reads a plain
// anchor's hook from its group. The widget found is one the tree holds (the
// id's widget in holder), so no reference is taken where nothing runs before
// it is read.
[[gnu::always_inline]] inline const UIWidgetPtr* findHookedWidget(UIAnchor::HookKind kind, std::string_view id, const UIWidget* widget, const UIWidgetPtr& parentWidget, UIWidgetPtr& holder)
{
    if (!parentWidget)
        return nullptr;
    switch (kind) {
    case UIAnchor::HookKind::Parent:
        return &parentWidget;
    case UIAnchor::HookKind::Next:
    case UIAnchor::HookKind::Prev: {
        // The neighbour as getChildAfter and getChildBefore find it, by the
        // widget's index, read as a reference into the parent's list.
        if (!widget)
            return nullptr;
        const int64_t position = int64_t{widget->getChildIndex()} + (kind == UIAnchor::HookKind::Next ? 0 : -2);
        const UIWidgetList& children = parentWidget->getChildren();
        if (position < 0 || static_cast<size_t>(position) >= children.size())
            return nullptr;
        return &children[static_cast<size_t>(position)];
    }
    default:
        holder = parentWidget->getChildById(id);
        return holder ? &holder : nullptr;
    }
}

[[gnu::always_inline]] inline int32_t hookedPointOf(Fw::AnchorEdge hookedEdge, const UIWidget& hookedWidget, const UIWidget* parentWidget)
{
    Rect rect = hookedWidget.getRect();
    Point offset;
    if (&hookedWidget == parentWidget) {
        rect = parentWidget->getPaddingRect();
        offset = parentWidget->getVirtualOffset();
    }
    switch (hookedEdge) {
    case Fw::AnchorTop:
        return rect.top() - offset.y;
    case Fw::AnchorBottom:
        return rect.bottom() - offset.y;
    case Fw::AnchorLeft:
        return rect.left() - offset.x;
    case Fw::AnchorRight:
        return rect.right() - offset.x;
    case Fw::AnchorVerticalCenter:
        return rect.top() + (rect.bottom() - rect.top()) / 2 - offset.y;
    case Fw::AnchorHorizontalCenter:
        return rect.left() + (rect.right() - rect.left()) / 2 - offset.x;
    default:
        return 0;
    }
}

} // namespace

UIWidgetPtr UIAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) const
{
    UIWidgetPtr holder;
    const UIWidgetPtr* hooked = findHookedWidget(m_hookKind, m_hookedWidgetId, widget.get(), parentWidget, holder);
    return hooked ? *hooked : nullptr;
}

int32_t UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) const
{
    return hookedPointOf(m_hookedEdge, *hookedWidget, parentWidget.get());
}

UIAnchorGroup::Hook UIAnchorGroup::hookOf(const UIAnchor& anchor)
{
    return Hook{anchor.getAnchoredEdge(), anchor.getHookedEdge(), anchor.getHookKind(), typeid(anchor) != typeid(UIAnchor)};
}

bool UIAnchorGroup::addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    for (size_t i = 0; i < m_anchors.size(); ++i) {
        UIAnchor& anchor = *m_anchors[i];
        if (anchor.getAnchoredEdge() != anchoredEdge)
            continue;
        if (anchor.getHookedWidgetId() == hookedWidgetId && anchor.getHookedEdge() == hookedEdge)
            return false;
        anchor.setHook(std::string(hookedWidgetId), hookedEdge);
        m_hooks[i] = hookOf(anchor);
        m_loopedInPass = 0;
        return true;
    }
    if (hookedWidgetId == "none")
        return false;
    m_anchors.push_back(std::make_shared<UIAnchor>(anchoredEdge, std::string(hookedWidgetId), hookedEdge));
    m_hooks.push_back(hookOf(*m_anchors.back()));
    m_loopedInPass = 0;
    return true;
}

void UIAnchorGroup::addAnchor(const UIAnchorPtr& anchor)
{
    m_loopedInPass = 0;
    for (size_t i = 0; i < m_anchors.size(); ++i) {
        if (m_anchors[i]->getAnchoredEdge() == anchor->getAnchoredEdge()) {
            m_anchors[i] = anchor;
            m_hooks[i] = hookOf(*anchor);
            return;
        }
    }
    m_anchors.push_back(anchor);
    m_hooks.push_back(hookOf(*anchor));
}

UIAnchorGroup& UIAnchorLayout::groupOf(const UIWidgetPtr& widget)
{
    UIAnchorGroupPtr& group = m_anchorsGroups[widget];
    if (!group) {
        group = std::make_shared<UIAnchorGroup>();
        group->setUpdated(m_pass);
    }
    return *group;
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    if (groupOf(anchoredWidget).addAnchor(anchoredEdge, hookedWidgetId, hookedEdge)) {
        forgetLoops();
        update();
    }
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor)
{
    if (!anchoredWidget || !anchor)
        return;
    groupOf(anchoredWidget).addAnchor(anchor);
    forgetLoops();
    update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    if (m_anchorsGroups.erase(anchoredWidget) > 0) {
        forgetLoops();
        update();
    }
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

bool UIAnchorLayout::internalUpdate()
{
    const UIWidgetPtr parent = m_parentWidget;
    if (m_anchorsGroups.empty() || !parent)
        return false;
    m_loopReported = false;
    ++m_pass;
    m_lastPlaced = nullptr;
    m_placedGroups = 0;

    // Children in their order: a widget mostly hangs on the one before it,
    // so the chains rarely need to be followed back. Indexes, re-checked
    // each step: placing runs handlers that may change the children.
    bool changed = false;
    const UIWidgetList& children = parent->getChildren();
    // Past the caches every child costs a wait for its group's slot, its
    // own members and its group; asked for a few children ahead, the waits
    // overlap. The slot asked for first has come in when the group is asked
    // for.
    constexpr size_t SlotAhead = 8;
    constexpr size_t GroupAhead = 4;
    for (size_t i = 0; i < children.size(); ++i) {
        // Read once a step: the look-ups between cannot change the list.
        const size_t count = children.size();
        const UIWidgetPtr& child = children[i];
        if (i + SlotAhead < count) {
            const UIWidgetPtr& ahead = children[i + SlotAhead];
            m_anchorsGroups.prefetch(ahead);
            ahead->prefetchLeadingMembers();
        }
        if (i + GroupAhead < count) {
            if (const auto near = m_anchorsGroups.find(children[i + GroupAhead]); near != m_anchorsGroups.end())
                __builtin_prefetch(near->second.get());
        }
        const auto it = m_anchorsGroups.find(child);
        if (it == m_anchorsGroups.end() || it->second->isUpdated(m_pass))
            continue;
        // Handed in where the list and the map hold them (see updateWidget).
        changed |= updateWidget(child, it->second);
    }
    // Groups of widgets that are not (or no longer) children.
    if (m_placedGroups < m_anchorsGroups.size()) {
        auto entries = std::move(m_passEntries);
        entries.assign(m_anchorsGroups.begin(), m_anchorsGroups.end());
        for (const auto& [widget, group] : entries) {
            if (!group->isUpdated(m_pass))
                changed |= updateWidget(widget, group);
        }
        entries.clear();
        m_passEntries = std::move(entries);
    }
    return changed;
}

void UIAnchorLayout::forgetLoops()
{
    if (!m_hasLoops)
        return;
    m_hasLoops = false;
    for (auto& [widget, group] : m_anchorsGroups)
        group->setLooped(0);
}

void UIAnchorLayout::markLooped(UIAnchorGroup& group)
{
    group.setLooped(m_pass);
    m_hasLoops = true;
}

void UIAnchorLayout::reportLoop(const UIWidgetPtr& widget, UIAnchorGroup& group, const UIWidgetPtr& parent)
{
    markLooped(group);
    if (m_loopReported)
        return;
    m_loopReported = true;
    g_logger.error("Child '{}' of parent widget '{}' is recursively anchored to itself, please fix this", widget->getId(), parent->getId());
}

namespace {

constexpr uint8_t AnchorPositionAbsolute = 1;
constexpr uint8_t PositionRelative = 2;

bool isInlineLevel(const UIWidget& widget) { return widget.getDisplay() == DisplayInline || widget.getDisplay() == DisplayInlineBlock; }
bool isGiven(const CssLength& offset) { return offset.unit != CssUnit::Auto; }
// Adjacent vertical margins of blocks: the larger when both are positive.
int collapsed(int own, int other) { return own > 0 && other > 0 ? std::max(own, other) : own + other; }
int lineHeightOf(const UIWidget& widget) { return std::max(widget.getLineHeight().computed, 0); }

bool isCentreEdge(Fw::AnchorEdge edge) { return edge == Fw::AnchorVerticalCenter || edge == Fw::AnchorHorizontalCenter; }

const CssLength* offsetFor(const UIWidget& widget, Fw::AnchorEdge edge)
{
    switch (edge) {
    case Fw::AnchorTop: return &widget.getCssTop();
    case Fw::AnchorBottom: return &widget.getCssBottom();
    case Fw::AnchorLeft: return &widget.getCssLeft();
    case Fw::AnchorRight: return &widget.getCssRight();
    default: return nullptr;
    }
}

// The distance of an HTML widget's edge from the hooked point: collapsed
// block margins, float margins against the neighbour's, line heights of
// an inline run, relative offsets, and one more row when the edge hangs on
// the far side of another box (rectangles are inclusive). An absolutely
// positioned widget's offsets already sit in its margins (the size pass
// puts them there), so they are not added a second time.
int htmlEdgeDistance(Fw::AnchorEdge anchoredEdge, Fw::AnchorEdge hookedEdge, const UIWidget& w, const UIWidget& h, bool hookedIsReference,
                     int32_t runTopMargin)
{
    const uint8_t position = w.getPositionType();
    const bool positioned = position == AnchorPositionAbsolute || position == PositionRelative;
    switch (anchoredEdge) {
    case Fw::AnchorTop: {
        int d = w.getMarginTop();
        if (isInlineLevel(w)) {
            int run = runTopMargin;
            if (!hookedIsReference && h.getPositionType() == PositionRelative)
                run -= h.getCssTop().value;
            d = run + lineHeightOf(w) - lineHeightOf(h);
        } else if (!hookedIsReference) {
            if (w.getCssFloat() != 0)
                d = w.getMarginTop() - h.getMarginTop();
            else if (h.getDisplay() == DisplayBlock)
                d = collapsed(w.getMarginTop(), h.getMarginBottom());
            if (h.getPositionType() == PositionRelative)
                d -= h.getCssTop().value;
        }
        if (positioned) {
            if (isGiven(w.getCssTop()))
                d -= h.getPaddingTop();
            if (position == PositionRelative)
                d += w.getCssTop().value;
        }
        if (hookedEdge != Fw::AnchorTop)
            d += 1;
        return d;
    }
    case Fw::AnchorBottom: {
        int d = w.getMarginBottom();
        if (!hookedIsReference) {
            if (w.getCssFloat() != 0)
                d = w.getMarginBottom() - h.getMarginBottom();
            else if (w.getDisplay() == DisplayInline)
                d = 0;
            else if (h.getDisplay() == DisplayBlock)
                d = collapsed(w.getMarginBottom(), h.getMarginTop());
            if (h.getPositionType() == PositionRelative)
                d += h.getCssBottom().value;
        }
        if (position == AnchorPositionAbsolute) {
            if (isGiven(w.getCssBottom()))
                d -= h.getPaddingBottom();
        } else if (position == PositionRelative && !isGiven(w.getCssTop())) {
            d += w.getCssBottom().value;
        }
        return d;
    }
    case Fw::AnchorLeft: {
        int d = w.getMarginLeft();
        if (!hookedIsReference && isInlineLevel(h))
            d += h.getMarginRight();
        if (positioned) {
            if (isGiven(w.getCssLeft()))
                d -= h.getPaddingLeft();
            if (position == PositionRelative)
                d += w.getCssLeft().value;
        }
        if (hookedEdge != Fw::AnchorLeft)
            d += 1;
        return d;
    }
    case Fw::AnchorRight: {
        int d = w.getMarginRight();
        if (position == AnchorPositionAbsolute && isGiven(w.getCssRight()))
            d -= h.getPaddingRight();
        if (position == PositionRelative && !isGiven(w.getCssLeft()))
            d += w.getCssRight().value;
        return d;
    }
    default:
        return 0;
    }
}

// Sets one edge of the rectangle from the hooked point and the edge's
// distance: the first anchor on an axis moves the rectangle, a second one
// stretches it. centreOffset is what a centre line is moved by.
[[gnu::always_inline]] inline void applyAnchor(Rect& rect, bool& verticalSet, bool& horizontalSet, Fw::AnchorEdge edge, int32_t point, int distance, int centreOffset)
{
    switch (edge) {
    case Fw::AnchorTop: {
        const int v = point + distance;
        if (!verticalSet)
            rect.moveTop(v);
        else
            rect.setTop(v);
        verticalSet = true;
        break;
    }
    case Fw::AnchorBottom: {
        const int v = point - distance;
        if (!verticalSet)
            rect.moveBottom(v);
        else
            rect.setBottom(v);
        verticalSet = true;
        break;
    }
    case Fw::AnchorLeft: {
        const int v = point + distance;
        if (!horizontalSet)
            rect.moveLeft(v);
        else
            rect.setLeft(v);
        horizontalSet = true;
        break;
    }
    case Fw::AnchorRight: {
        const int v = point - distance;
        if (!horizontalSet)
            rect.moveRight(v);
        else
            rect.setRight(v);
        horizontalSet = true;
        break;
    }
    case Fw::AnchorVerticalCenter: {
        const int h = rect.bottom() - rect.top();
        const int top = point + centreOffset - h / 2;
        rect.setTop(top);
        rect.setBottom(top + h);
        verticalSet = true;
        break;
    }
    case Fw::AnchorHorizontalCenter: {
        const int w = rect.right() - rect.left();
        const int left = point + centreOffset - w / 2;
        rect.setLeft(left);
        rect.setRight(left + w);
        horizontalSet = true;
        break;
    }
    default:
        break;
    }
}

// The distance of an edge of a widget not made from HTML from the hooked
// point: its margin on that side; a centre line moves by the difference of
// the margins across it.
[[gnu::always_inline]] inline void plainOffsets(const UIWidget& w, Fw::AnchorEdge edge, int& distance, int& centreOffset)
{
    switch (edge) {
    case Fw::AnchorVerticalCenter: centreOffset = w.getMarginTop() - w.getMarginBottom(); break;
    case Fw::AnchorHorizontalCenter: centreOffset = w.getMarginLeft() - w.getMarginRight(); break;
    case Fw::AnchorTop: distance = w.getMarginTop(); break;
    case Fw::AnchorBottom: distance = w.getMarginBottom(); break;
    case Fw::AnchorLeft: distance = w.getMarginLeft(); break;
    default: distance = w.getMarginRight(); break;
    }
}

} // namespace

void UIAnchorLayout::prepareHtmlFrame(PlaceFrame& frame, const UIWidget& w, const UIWidgetPtr& parent)
{
    frame.runTopMargin = 0;
    frame.runWidth = 0;
    frame.containingBlock = nullptr;
    if (!w.isOnHtml())
        return;
    if (w.getPositionType() == AnchorPositionAbsolute)
        frame.containingBlock = w.getContainingBlock();
    if (!isInlineLevel(w))
        return;
    const UIWidgetPtr prev = w.getPrevWidget();
    const bool startsRun = !prev || prev->getDisplay() == DisplayBlock;
    if (startsRun && w.getDisplay() == DisplayInlineBlock)
        frame.runTopMargin = w.getMarginTop();
    const bool centred = parent->getTextAlign() == Fw::AlignCenter || parent->getJustifyItems() == 1;
    bool measure = false;
    if (centred && (!prev || !isInlineLevel(*prev))) {
        frame.runWidth = (w.getPaddingRight() + w.getPaddingLeft()) / 2;
        measure = true;
    }
    if (!measure && !startsRun)
        return;
    for (UIWidgetPtr sibling = w.getNextWidget(); sibling && sibling->isHtmlLayoutEnabled() && sibling->getPositionType() != AnchorPositionAbsolute && isInlineLevel(*sibling);
         sibling = sibling->getNextWidget()) {
        if (measure)
            frame.runWidth += sibling->getWidth() + sibling->getMarginLeft() + sibling->getPaddingLeft() + sibling->getPaddingRight();
        if (startsRun && sibling->getDisplay() == DisplayInlineBlock)
            frame.runTopMargin = std::max(frame.runTopMargin, sibling->getMarginTop());
    }
}

[[gnu::always_inline]] inline const UIAnchorGroupPtr* UIAnchorLayout::unplacedGroupOf(const UIWidgetPtr& hooked, const UIWidgetPtr& parent) const
{
    // The widget placed last is placed in this pass, and so is any group it
    // has got since: the neighbour a chain hangs on needs no look-up.
    if (hooked == parent || hooked.get() == m_lastPlaced)
        return nullptr;
    const auto it = m_anchorsGroups.find(hooked);
    return it != m_anchorsGroups.end() && !it->second->isUpdated(m_pass) ? &it->second : nullptr;
}

bool UIAnchorLayout::finishPlacement(UIWidget& placed, UIAnchorGroup& group, const Rect& rect)
{
    group.setUpdated(m_pass);
    m_lastPlaced = &placed;
    ++m_placedGroups;
    if (group.isLooped(m_pass))
        return false;
    // Every widget that reads this one is placed after it, so a move asks
    // for no second pass. A new size might: a centred inline run measured
    // the widths of siblings still to be placed.
    if (placed.getSize() == rect.size())
        m_placingChild = &placed;
    const bool changed = placed.setRect(rect);
    m_placingChild = nullptr;
    return changed;
}

bool UIAnchorLayout::placePlainly(const UIWidgetPtr& widget, UIAnchorGroup& group, bool& changed)
{
    const UIWidget& w = *widget;
    if (w.isOnHtml() || group.isLooped(m_pass))
        return false;
    const UIWidgetPtr& parent = m_parentWidget;
    Rect rect = w.getRect();
    bool verticalSet = false;
    bool horizontalSet = false;
    for (const UIAnchorGroup::Hook& hook : group.getHooks()) {
        if (hook.custom || hook.kind == UIAnchor::HookKind::Sibling)
            return false;
        if (hook.hookedEdge == Fw::AnchorNone)
            continue;
        UIWidgetPtr unused;
        const UIWidgetPtr* hooked = findHookedWidget(hook.kind, {}, &w, parent, unused);
        if (!hooked)
            continue;
        if (unplacedGroupOf(*hooked, parent))
            return false;
        int distance = 0;
        int centreOffset = 0;
        plainOffsets(w, hook.anchoredEdge, distance, centreOffset);
        applyAnchor(rect, verticalSet, horizontalSet, hook.anchoredEdge, hookedPointOf(hook.hookedEdge, **hooked, parent.get()), distance, centreOffset);
    }
    // Placing a widget with a layout of its own runs that layout's
    // handlers, which may take the widget out of the tree meanwhile.
    const UIWidgetPtr held = w.getLayout() ? widget : nullptr;
    changed |= finishPlacement(*widget, group, rect);
    return true;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup, UIWidgetPtr first)
{
    if (!m_parentWidget || !widget || !anchorGroup)
        return false;
    if (widget == first || anchorGroup->isPlacing()) {
        reportLoop(widget, *anchorGroup, m_parentWidget);
        return false;
    }
    // Most widgets hang on the parent or on widgets already placed, by
    // plain anchors: they need no frame. Anything else (HTML, a subclass's
    // anchor or one by id, a loop, a widget to place first) takes the whole
    // way from the start, as nothing has been changed yet.
    bool changed = false;
    if (placePlainly(widget, *anchorGroup, changed))
        return changed;

    // The widget, its group and the parent are read where the caller and
    // the layout hold them (a pass hands in its own entries) until the first
    // step that may run handlers, which could take them out of there: the
    // placement of a widget with a layout of its own, one placed first
    // because this widget hangs on it, or a subclass's anchor. From then on
    // this call holds them.
    const UIWidgetPtr* widgetRef = &widget;
    const UIAnchorGroupPtr* groupRef = &anchorGroup;
    const UIWidgetPtr* parentRef = &m_parentWidget;
    UIWidgetPtr widgetHold;
    UIAnchorGroupPtr groupHold;
    UIWidgetPtr parentHold;
    const auto hold = [&] {
        if (widgetHold)
            return;
        widgetHold = widget;
        groupHold = anchorGroup;
        parentHold = m_parentWidget;
        widgetRef = &widgetHold;
        groupRef = &groupHold;
        parentRef = &parentHold;
    };

    // The widget's own frame; the stack holds only the widgets placed first
    // because another hangs on them, and is taken when one is.
    PlaceFrame own{.widget = {}, .group = {}, .rect = widget->getRect(), .containingBlock = {}};
    prepareHtmlFrame(own, *widget, m_parentWidget);
    anchorGroup->setPlacing(true);
    std::vector<PlaceFrame> stack;

    for (;;) {
        const bool held = !stack.empty();
        PlaceFrame& frame = held ? stack.back() : own;
        bool descended = false;
        // A looped widget keeps its place, so what it hangs on is not needed.
        while (true) {
            UIAnchorGroup& group = held ? *frame.group : **groupRef;
            const absl::Span<const UIAnchorGroup::Hook> hooks = group.getHooks();
            if (group.isLooped(m_pass) || frame.nextAnchor >= hooks.size())
                break;
            const UIAnchorGroup::Hook hook = hooks[frame.nextAnchor];
            // A subclass's anchor is read and asked itself, as it may have
            // changed its own edges.
            UIAnchorPtr custom;
            if (hook.custom) {
                hold();
                custom = group.getAnchors()[frame.nextAnchor];
            }
            const UIWidgetPtr& parent = *parentRef;
            const UIWidgetPtr& placing = held ? frame.widget : *widgetRef;
            const Fw::AnchorEdge edge = custom ? custom->getAnchoredEdge() : hook.anchoredEdge;
            const Fw::AnchorEdge hookedEdge = custom ? custom->getHookedEdge() : hook.hookedEdge;
            if (hookedEdge == Fw::AnchorNone) {
                ++frame.nextAnchor;
                continue;
            }
            // An absolutely positioned HTML widget measures an edge with a
            // given offset from its containing block.
            const UIWidgetPtr* reference = &parent;
            if (frame.containingBlock && !isCentreEdge(edge)) {
                const CssLength* offset = offsetFor(*placing, edge);
                if (offset && isGiven(*offset))
                    reference = &frame.containingBlock;
            }
            UIWidgetPtr holder;
            const UIWidgetPtr* hooked = nullptr;
            if (custom) {
                holder = custom->getHookedWidget(placing, *reference);
                hooked = holder ? &holder : nullptr;
            } else {
                const std::string_view id = hook.kind == UIAnchor::HookKind::Sibling ? group.getAnchors()[frame.nextAnchor]->getHookedWidgetId() : std::string_view();
                hooked = findHookedWidget(hook.kind, id, placing.get(), *reference, holder);
            }
            if (!hooked) {
                ++frame.nextAnchor;
                continue;
            }
            if (const UIAnchorGroupPtr* hookedGroupRef = unplacedGroupOf(*hooked, parent)) {
                UIAnchorGroup& hookedGroup = **hookedGroupRef;
                if (hookedGroup.isPlacing()) {
                    // Placed from where the hooked widget stands now. Every
                    // widget from the hooked one to this one is in the loop.
                    reportLoop(*hooked, hookedGroup, parent);
                    bool inLoop = &hookedGroup == &**groupRef;
                    if (inLoop)
                        markLooped(**groupRef);
                    for (PlaceFrame& waiting : stack) {
                        inLoop = inLoop || waiting.group.get() == &hookedGroup;
                        if (inLoop)
                            markLooped(*waiting.group);
                    }
                } else {
                    // Placed first; this anchor is read again after it.
                    hold();
                    hookedGroup.setPlacing(true);
                    if (stack.capacity() == 0)
                        stack = std::move(m_placeStack);
                    stack.push_back(PlaceFrame{.widget = *hooked, .group = *hookedGroupRef, .rect = (*hooked)->getRect(), .containingBlock = {}});
                    prepareHtmlFrame(stack.back(), *stack.back().widget, *parentRef);
                    descended = true;
                    break;
                }
            }
            const UIWidget& w = *placing;
            int distance = 0;
            int centreOffset = 0;
            if (w.isOnHtml() && !isCentreEdge(edge))
                distance = htmlEdgeDistance(edge, hookedEdge, w, **hooked, *hooked == *reference, frame.runTopMargin);
            else if (w.isOnHtml() && edge == Fw::AnchorHorizontalCenter && frame.runWidth > 0)
                centreOffset = -(frame.runWidth / 2);
            else
                plainOffsets(w, edge, distance, centreOffset);
            const int32_t point = custom ? custom->getHookedPoint(*hooked, *reference) : hookedPointOf(hookedEdge, **hooked, reference->get());
            applyAnchor(frame.rect, frame.verticalSet, frame.horizontalSet, edge, point, distance, centreOffset);
            ++frame.nextAnchor;
        }
        if (descended)
            continue;

        // Everything this widget hangs on is placed (or part of a loop).
        if (!held && (*widgetRef)->getLayout())
            hold();
        const UIWidgetPtr placedHold = std::move(frame.widget);
        const UIAnchorGroupPtr groupHold = std::move(frame.group);
        UIWidget& placed = held ? *placedHold : **widgetRef;
        UIAnchorGroup& placedGroup = held ? *groupHold : **groupRef;
        const Rect rect = frame.rect;
        if (held)
            stack.pop_back();
        ZARET_ASSERT(placedGroup.isPlacing());
        placedGroup.setPlacing(false);
        changed |= finishPlacement(placed, placedGroup, rect);
        if (!held)
            break;
    }
    // The stack's storage is kept for the next descent; a nested pass found
    // it taken and made its own.
    if (stack.capacity() > m_placeStack.capacity())
        m_placeStack = std::move(stack);
    return changed;
}
