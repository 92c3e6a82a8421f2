/*
 * Stores a widget's rectangle and carries each change on to layouts, children and Lua. setRect
 * limits and stores the rectangle at once but queues the notifications; runGeometryPass later
 * reports the change, and onGeometryChange pulls the children back inside, which can queue passes
 * for them in turn. PropGeometryUpdatePending and PropMovePending hold each widget to one waiting
 * pass and one waiting move. The remaining methods swap layouts, read anchors, and change
 * visibility, enabled state and size limits; a new limit takes effect by sending the current
 * rectangle through setRect again.
 */
#include <algorithm>
#include <functional>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_value_records.h"
#include "framework/platform/platform_window.h"
#include "framework/stdext/exception.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"

namespace {

// Whether the anchor layout above the widget's parent holds the widget.
// That layout belongs to the grandparent, so in ordinary trees the answer
// is no and every shown child is kept inside its parent.
bool anchoredAboveParent(const UIWidgetPtr& widget)
{
    const UIWidgetPtr& parent = widget->getParent();
    if (!parent)
        return false;
    const UIAnchorLayoutPtr layout = parent->getAnchoredLayout();
    return layout && layout->hasAnchors(widget);
}

bool isFlexDisplay(DisplayType display) { return display == DisplayFlex || display == DisplayInlineFlex; }

// Applies shift to the descendants, parents before their children, but not to the widget itself. A
// destroyed child is skipped with its whole subtree.
void shiftSubtree(const UIWidget& widget, const Point& offset, const std::function<void(UIWidget&)>& shift)
{
    for (const UIWidgetPtr& child : widget.getChildren()) {
        if (child->isDestroyed())
            continue;
        shift(*child);
        shiftSubtree(*child, offset, shift);
    }
}

// Geometry passes queued one after another, with nothing deferred between
// them, run from one deferred event in the order they were queued: a layout
// that moves thousands of children posts one event instead of one each.
using GeometryPasses = std::vector<std::pair<UIWidgetPtr, Rect>>;
constexpr std::string_view GeometryEventName = "DeferEvent";
struct GeometryPassRun
{
    GeometryPasses passes;
};
// The run a pass may join: its event is still the last one deferred, and
// not yet taken to run, while the dispatcher's stamp is the one its post
// left (the run lives as long as that event). Logic thread.
GeometryPassRun* g_openRun = nullptr;
uint64_t g_openRunStamp = 0;
// The storage of the last run, for the next; up to a bound.
GeometryPasses g_spareGeometryPasses;
constexpr size_t SpareGeometryPasses = 16384;

template<typename RunPass>
void runGeometryPasses(GeometryPasses& passes, const RunPass& runPass)
{
    for (size_t i = 0; i < passes.size(); ++i) {
        // Each widget is let go of after its pass and a failing pass is
        // logged as its own event would have been; the others still run.
        const UIWidgetPtr widget = std::move(passes[i].first);
        try {
            runPass(*widget, passes[i].second);
        } catch (const std::exception& e) {
            g_logger.error("Event '{}' failed: {}", GeometryEventName, e.what());
        } catch (...) {
            g_logger.error("Event '{}' failed with an unknown exception", GeometryEventName);
        }
    }
    // Clearing drops the entries but keeps the storage, which the swap then saves for the next
    // run. Storage for more than 16384 passes is not kept, so one huge layout does not hold its
    // memory for good.
    passes.clear();
    if (passes.capacity() > g_spareGeometryPasses.capacity() && passes.capacity() <= SpareGeometryPasses)
        passes.swap(g_spareGeometryPasses);
}

template<typename RunPass>
void queueGeometryPass(UIWidgetPtr widget, const Rect& oldRect, RunPass runPass)
{
    // A stamp that has moved on means another event was deferred since, and joining would run this
    // pass ahead of it. Queue A and B, defer something else, queue C: A and B share a run, and C
    // gets its own after the other event.
    if (g_openRun && g_openRunStamp == g_dispatcher.deferredStamp()) {
        // The runPass given here is dropped: the whole run uses the one that came with its first
        // pass. Callers must therefore all pass a function that does the same work.
        g_openRun->passes.emplace_back(std::move(widget), oldRect);
        return;
    }
    auto run = std::make_shared<GeometryPassRun>();
    run->passes.swap(g_spareGeometryPasses);
    run->passes.emplace_back(std::move(widget), oldRect);
    // Taken before the move into the callback below, which leaves run empty.
    GeometryPassRun* const posted = run.get();
    g_openRunStamp = g_dispatcher.deferEventEx(GeometryEventName, [run = std::move(run), runPass] { runGeometryPasses(run->passes, runPass); });
    // A stamp of 0 leaves no run open, so the next pass posts its own event.
    g_openRun = g_openRunStamp != 0 ? posted : nullptr;
}

} // namespace

// Returns true only if the stored rectangle changed, which may differ from the one asked for.
// Limits apply in rising priority: minimum, maximum, then a resolved pixel size from CSS.
bool UIWidget::setRect(const Rect& rect)
{
    // The near corner and the size are bounded, so a widget moved to the
    // far edge keeps its size. The size is taken without overflow whatever
    // the corners.
    const auto span = [](int from, int to) { return boundGeometry(int64_t{to} - from + 1); };
    // The corners are inclusive, so left 10 and right 19 make a width of 10.
    Rect clamped(boundGeometry(rect.left()), boundGeometry(rect.top()), span(rect.left(), rect.right()), span(rect.top(), rect.bottom()));
    const bool bounded = m_minSize.width() != -1 || m_minSize.height() != -1 || m_maxSize.width() != -1 || m_maxSize.height() != -1;
    if (bounded) {
        // The maximum is applied last and wins a conflict: width 30 with minimum 50 and maximum 40
        // becomes 50, then 40. An unset minimum of -1 counts as 0 here.
        int width = std::max(clamped.width(), std::max(m_minSize.width(), 0));
        if (m_maxSize.width() >= 0)
            width = std::min(width, m_maxSize.width());
        int height = std::max(clamped.height(), std::max(m_minSize.height(), 0));
        if (m_maxSize.height() >= 0)
            height = std::min(height, m_maxSize.height());
        clamped.setWidth(width);
        clamped.setHeight(height);
    }
    // A pixel size given to a widget not made from HTML holds once it is
    // resolved; an unresolved one (-1) would make every widget -1 wide.
    if (!m_htmlNode) {
        if (m_cssWidth.unit == CssUnit::Px && m_cssWidth.computed >= 0)
            clamped.setWidth(boundGeometry(m_cssWidth.computed));
        if (m_cssHeight.unit == CssUnit::Px && m_cssHeight.computed >= 0)
            clamped.setHeight(boundGeometry(m_cssHeight.computed));
    }

    // This early return also ends chains of layout and bind calls that settle on the same
    // rectangle.
    if (clamped == m_rect)
        return false;

    const Rect oldRect = m_rect;
    m_rect = clamped;
    noteDrawChange();
    noteHtmlFlowChange();
    updateLayout();

    // A flex container moved as a whole carries its laid-out content along.
    if (m_htmlNode && !m_flexLayoutActive && !(m_parent && m_parent->m_flexLayoutActive) && isFlexDisplay(m_display) && oldRect.size() == clamped.size() && oldRect.topLeft() != clamped.topLeft()) {
        // Only a pure move gets here. The descendants' rectangles are written directly, without
        // setRect, so they get no limits and no geometry pass of their own: a container going from
        // (10, 10) to (30, 15) shifts each by (20, 5).
        const Point offset = clamped.topLeft() - oldRect.topLeft();
        shiftSubtree(*this, offset, [&offset](UIWidget& widget) {
            widget.m_rect.translate(offset);
            widget.noteHtmlFlowChange();
            widget.noteDrawChange();
        });
    }

    // Only the first change queues a pass, with the rectangle from before it. A to B to C reports
    // one change from A to C, and A to B to A reports none.
    if (!hasProp(PropGeometryUpdatePending)) {
        setProp(PropGeometryUpdatePending, true);
        queueGeometryPass(static_self_cast<UIWidget>(), oldRect, [](UIWidget& widget, const Rect& old) { widget.runGeometryPass(old); });
    }
    return true;
}

void UIWidget::runGeometryPass(const Rect& oldRect)
{
    // Cleared before any handler runs, so a handler that changes the rectangle again queues a new
    // pass.
    setProp(PropGeometryUpdatePending, false);
    if (m_rect == oldRect)
        return;
    // A copy, so the calls below report the same change even if a handler alters m_rect between
    // them.
    const Rect newRect = m_rect;
    // The widget may have come under a mouse that did not move.
    if (newRect.contains(g_window.getMousePosition()))
        g_ui.updateHoveredWidget();
    if (newRect.width() != oldRect.width())
        callLuaField("onWidthChange", newRect.width(), oldRect.width());
    if (newRect.height() != oldRect.height())
        callLuaField("onHeightChange", newRect.height(), oldRect.height());
    // Called for a pure move too, unlike the two calls above.
    callLuaField("onResize", oldRect, newRect);
    onGeometryChange(oldRect, newRect);
}

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // Wrapping depends on the size alone, so a move does not lay the text out again.
    if (hasProp(PropTextWrap) && oldRect.size() != newRect.size())
        updateText();
    // A copy, since binding may run handlers that change the children; a
    // leaf, most of a moved chain, makes none (even an empty list allocates).
    if (!m_children.empty()) {
        const UIWidgetList children = m_children;
        for (const UIWidgetPtr& child : children) {
            if (!anchoredAboveParent(child) && !child->hasState(Fw::HiddenState))
                child->bindRectToParent();
        }
    }
    callLuaField("onGeometryChange", newRect, oldRect);
    requestRepaint();
}

// The new position can be read from m_rect at once, while setRect runs later from one deferred
// event. Several moves before that event end in a single setRect with the last position.
void UIWidget::move(int x, int y)
{
    if (x == m_rect.left() && y == m_rect.top())
        return;
    if (!hasProp(PropMovePending)) {
        setProp(PropMovePending, true);
        const UIWidgetPtr self = static_self_cast<UIWidget>();
        g_dispatcher.deferEvent([self] {
            const Rect rect = self->m_rect;
            // m_rect already holds the new position, so setRect would see no change and return
            // early. Emptying it first forces the update; a pass queued by this call has the empty
            // rectangle as its old one.
            self->m_rect = Rect();
            self->noteHtmlFlowChange();
            self->noteDrawChange();
            self->setRect(rect);
            self->setProp(PropMovePending, false);
        });
    }
    m_rect.moveTo(boundGeometry(x), boundGeometry(y));
    noteHtmlFlowChange();
    noteDrawChange();
}

// Far edges are corrected before near ones, so a child too large for its parent keeps its top left
// corner inside. In a parent spanning 0 to 99, a child 150 wide at 20 first moves to -50, then to
// 0, and sticks out on the right.
void UIWidget::bindRectToParent()
{
    if (isDestroyed())
        return;
    Rect rect = m_rect;
    if (m_parent && !rect.isNull()) {
        const Rect bounds = m_parent->getPaddingRect();
        if (!bounds.isNull()) {
            if (rect.right() > bounds.right())
                rect.translate(bounds.right() - rect.right(), 0);
            if (rect.bottom() > bounds.bottom())
                rect.translate(0, bounds.bottom() - rect.bottom());
            if (rect.left() < bounds.left())
                rect.translate(bounds.left() - rect.left(), 0);
            if (rect.top() < bounds.top())
                rect.translate(0, bounds.top() - rect.top());
        }
    }
    setRect(rect);
}

Rect UIWidget::getPaddingRect() const
{
    Rect rect = m_rect;
    rect.expand(-m_paddingTop, -m_paddingRight, -m_paddingBottom, -m_paddingLeft);
    return rect;
}

Rect UIWidget::getMarginRect() const
{
    Rect rect = m_rect;
    rect.expand(m_marginTop, m_marginRight, m_marginBottom, m_marginLeft);
    return rect;
}

// Unites the margin rectangles of visible children with a valid rectangle, then widens the result
// to at least the size of the padding area. It grows from its own corner: with padding from 0 to
// 99 and one child from 20 to 49, the result spans 20 to 119. Without such children it is the
// padding area.
Rect UIWidget::getChildrenRect() const
{
    const Rect padding = getPaddingRect();
    bool any = false;
    Rect united;
    for (const UIWidgetPtr& child : m_children) {
        if (!child->isExplicitlyVisible() || !child->getRect().isValid())
            continue;
        const Rect margin = child->getMarginRect();
        // The first child sets the starting value, since uniting with a default rectangle would
        // pull its coordinates in.
        if (!any) {
            united = margin;
            any = true;
            continue;
        }
        united.setCoords(std::min(united.left(), margin.left()), std::min(united.top(), margin.top()), std::max(united.right(), margin.right()),
                         std::max(united.bottom(), margin.bottom()));
    }
    if (!any)
        return padding;
    if (united.right() - united.left() < padding.right() - padding.left())
        united.setRight(united.left() + (padding.right() - padding.left()));
    if (united.bottom() - united.top() < padding.bottom() - padding.top())
        united.setBottom(united.top() + (padding.bottom() - padding.top()));
    return united;
}

// Both layouts have updates disabled while the children change over, so neither lays out a
// half-moved list. A null layout throws before anything is touched.
void UIWidget::setLayout(const UILayoutPtr& layout)
{
    if (!layout)
        throw stdext::exception("attempt to set a nil layout to a widget");
    // Running the replacement steps on the current layout would detach it
    // from this widget for good.
    if (layout == m_layout)
        return;

    const UIWidgetPtr self = static_self_cast<UIWidget>();
    const UILayoutPtr oldLayout = m_layout;
    if (oldLayout)
        oldLayout->disableUpdates();
    layout->setParent(self);
    layout->disableUpdates();

    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (oldLayout)
            oldLayout->removeWidget(child);
        layout->addWidget(child);
    }

    if (oldLayout) {
        oldLayout->enableUpdates();
        oldLayout->setParent(nullptr);
        oldLayout->update();
    }
    layout->enableUpdates();
    // Switched last: code that reads m_layout during the transfer still finds the old layout.
    m_layout = layout;
}

// A widget is anchored by its parent's layout, not its own. The static cast checks nothing at run
// time and relies on the test above it.
UIAnchorLayoutPtr UIWidget::getAnchoredLayout() const
{
    if (!m_parent)
        return nullptr;
    const UILayoutPtr& layout = m_parent->m_layout;
    if (!layout || !layout->isUIAnchorLayout())
        return nullptr;
    return std::static_pointer_cast<UIAnchorLayout>(layout);
}

void UIWidget::breakAnchors()
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->removeAnchors(static_self_cast<UIWidget>());
}

std::vector<Fw::AnchorEdge> UIWidget::getAnchors() const
{
    std::vector<Fw::AnchorEdge> edges;
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    if (!layout)
        return edges;
    const UIAnchorGroupPtr group = layout->getAnchorGroup(selfPtr());
    if (!group)
        return edges;
    for (const UIAnchorPtr& anchor : group->getAnchors())
        edges.push_back(anchor->getAnchoredEdge());
    return edges;
}

// AnchorNone stands for three cases alike: no anchor layout, no anchors for this widget, or none
// on this edge.
Fw::AnchorEdge UIWidget::getAnchorType(Fw::AnchorEdge anchorEdge) const
{
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    if (!layout)
        return Fw::AnchorNone;
    const UIAnchorGroupPtr group = layout->getAnchorGroup(selfPtr());
    if (!group)
        return Fw::AnchorNone;
    for (const UIAnchorPtr& anchor : group->getAnchors()) {
        if (anchor->getAnchoredEdge() == anchorEdge)
            return anchor->getHookedEdge();
    }
    return Fw::AnchorNone;
}

void UIWidget::setVirtualOffset(const Point& offset)
{
    m_virtualOffset = Point(boundGeometry(offset.x), boundGeometry(offset.y));
    noteDrawChange();
    if (const UILayoutPtr layout = m_layout)
        layout->update();
}

void UIWidget::setVisible(bool visible)
{
    if (visible == hasProp(PropVisible))
        return;
    // Keeps the widget alive through the handlers that the focus change and the notifications may
    // run.
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    setProp(PropVisible, visible);
    // Hiding moves the focus to a sibling first.
    if (!visible && hasState(Fw::FocusState) && m_parent)
        m_parent->focusPreviousChild(Fw::ActiveFocusReason, true);
    afterVisibilityChange();
}

// The shared last step of setVisible, showChildren and hideChildren, which must set PropVisible
// before calling it.
void UIWidget::afterVisibilityChange()
{
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    updateParentLayout();
    updateState(Fw::ActiveState);
    updateState(Fw::HiddenState);
    g_ui.onWidgetVisibilityChange(self);
    // Does nothing without an HTML node; otherwise it sizes fit-content ancestors again and queues
    // the siblings for placement.
    refreshHtmlAncestors(true);
}

void UIWidget::showChildren()
{
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (child->hasProp(PropVisible))
            continue;
        child->setProp(PropVisible, true);
        child->afterVisibilityChange();
    }
}

// The focus can hop as the loop goes: with A, B and C and the focus on A, hiding A sends it back
// round to C if C can take it, and C's turn moves it again.
void UIWidget::hideChildren()
{
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (!child->hasProp(PropVisible))
            continue;
        child->setProp(PropVisible, false);
        if (child->hasState(Fw::FocusState))
            focusPreviousChild(Fw::ActiveFocusReason, true);
        child->afterVisibilityChange();
    }
}

// Binds before the Lua call, so the handler reads the corrected rectangle. onGeometryChange leaves
// hidden children alone, which makes this the place where they catch up with their parent.
void UIWidget::onVisibilityChange(bool visible)
{
    if (!anchoredAboveParent(static_self_cast<UIWidget>()))
        bindRectToParent();
    callLuaField("onVisibilityChange", visible);
}

void UIWidget::setEnabled(bool enabled)
{
    if (enabled == hasProp(PropEnabled))
        return;
    setProp(PropEnabled, enabled);
    updateState(Fw::DisabledState);
    updateState(Fw::ActiveState);
    callLuaField("onEnabled", enabled);
}

void UIWidget::setFixedSize(bool fixed)
{
    setProp(PropFixedSize, fixed);
    updateParentLayout();
}

// A raised minimum widens the widget at once, but a lowered one does not shrink it: at 80 wide,
// going from 80 to 40 leaves it at 80.
void UIWidget::setMinWidth(int minWidth)
{
    m_minSize.setWidth(boundGeometry(minWidth));
    setRect(m_rect);
}

// Raising the maximum does not restore a width cut earlier: 100 cut to 60 stays 60 when the limit
// becomes 200.
void UIWidget::setMaxWidth(int maxWidth)
{
    m_maxSize.setWidth(boundGeometry(maxWidth));
    setRect(m_rect);
}

void UIWidget::setMinHeight(int minHeight)
{
    m_minSize.setHeight(boundGeometry(minHeight));
    setRect(m_rect);
}

void UIWidget::setMaxHeight(int maxHeight)
{
    m_maxSize.setHeight(boundGeometry(maxHeight));
    setRect(m_rect);
}

// Both sides are stored before the one setRect, so Lua is not told of a half-applied limit.
void UIWidget::setMinSize(const Size& minSize)
{
    m_minSize = Size(boundGeometry(minSize.width()), boundGeometry(minSize.height()));
    setRect(m_rect);
}

void UIWidget::setMaxSize(const Size& maxSize)
{
    m_maxSize = Size(boundGeometry(maxSize.width()), boundGeometry(maxSize.height()));
    setRect(m_rect);
}
