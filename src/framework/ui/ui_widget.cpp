/*
 * Runs a widget's life in the tree: construction, teardown, ids, state bits, layout requests,
 * margins, paddings and the lookup of neighbours. A change usually takes the same path: a setter
 * stores the value, notes the draw or flow change, then asks a layout or the style to catch up.
 * Most state bits are not stored facts but are computed again from the ancestors, the place among
 * the siblings and the manager, and a change restyles the widget. Teardown sets the destroyed flag
 * first, and later state and layout calls return early on it. Work put off to the dispatcher
 * captures a shared pointer, so the widget lives until it has run.
 */
#include "framework/ui/ui_widget.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/html/html_layout.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/platform/platform.h"
#include "framework/ui/ui_layout.h"
#include "framework/ui/ui_manager.h"

namespace {

// Only uniqueness matters, so the increments need no ordering with other memory.
std::atomic<uint32_t> g_widgetIdCounter{0};

// The walk starts at level 2 and stops before this one, so levels 2 to 7 are the only ones read.
constexpr int MaxSourceLevel = 8;

// The first Lua caller outside the shared interface libraries, so that a
// widget names the module code that made it.
std::string creatingSource()
{
    // A widget made without a Lua state has an empty source.
    if (!g_lua.hasState())
        return {};
    const auto isLibrary = [](const std::string& source) {
        for (const std::string_view library : {"corelib", "gamelib", "game_bot/functions/ui", "[C]"})
            if (source.find(library) != std::string::npos)
                return true;
        return false;
    };
    int level = 2;
    std::string source = g_lua.getSource(level);
    while (isLibrary(source)) {
        if (++level >= MaxSourceLevel)
            break;
        std::string next = g_lua.getSource(level);
        // A text this short names no usable caller; the last library source is then kept as the
        // answer.
        if (next.size() < 4)
            break;
        source = std::move(next);
    }
    return source;
}

} // namespace

UIWidget::UIWidget()
{
    m_source = creatingSource();
    // Set through setProp, so no Lua handler hears of the defaults.
    setProp(PropEnabled | PropVisible | PropFocusable | PropFirstOnStyle, true);
    m_clickTimer.stop();
    // The counter's former value is returned, hence the 1 added: the first widget is "widget1".
    m_id = fmt::format("widget{}", g_widgetIdCounter.fetch_add(1, std::memory_order_relaxed) + 1);
    // The parent's index probes by this hash, so it has to be computed again wherever the id
    // changes.
    m_idHash = UIChildIdIndex::hashOf(m_id);
    initTextState();
    g_stats.addWidget(this);
}

UIWidget::~UIWidget()
{
    // A child that outlives this widget must not name its address as its
    // parent's list, which a later widget may come to occupy.
    for (const UIWidgetPtr& child : m_children) {
        if (child && child->m_listedIn == this)
            child->m_listedIn = nullptr;
    }
    g_stats.removeWidget(this);
}

void UIWidget::destroy()
{
    if (isDestroyed()) {
        // A second teardown would run the callbacks, the manager's
        // bookkeeping and "onDestroy" again.
        g_logger.warning("Attempt to destroy widget '{}' ({}) two times", m_id, m_source);
        return;
    }
    // Removal from the parent may drop the last outside reference; this one keeps the widget alive
    // until its teardown ends.
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    // Set before the parent is told, so that a handler calling destroy again during the removal
    // ends in the warning above.
    setProp(PropDestroyed, true);
    if (const UIWidgetPtr parent = m_parent)
        parent->removeChild(self);
    internalDestroy();
}

// Walks the subtree depth first with a stack of its own. For A with children B and C, and D under
// B, the order is begin A, B, D, finish D, B, then begin and finish C, and finish A last. Every
// widget is thus marked destroyed before its children are, and finished after them.
void UIWidget::internalDestroy()
{
    struct Frame
    {
        UIWidgetPtr widget;
        UIWidgetList children;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    UIWidgetPtr self = static_self_cast<UIWidget>();
    UIWidgetList children = beginTeardown();
    stack.push_back({std::move(self), std::move(children)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.children.size()) {
            // The child is taken and the position advanced before the push, which may move the
            // frames and leave the reference dangling.
            UIWidgetPtr child = frame.children[frame.next++];
            UIWidgetList grandChildren = child->beginTeardown();
            stack.push_back({std::move(child), std::move(grandChildren)});
            continue;
        }
        // Taken out of the frame before the pop destroys it; the handlers run next need the widget
        // alive.
        const UIWidgetPtr widget = std::move(frame.widget);
        stack.pop_back();
        widget->finishTeardown();
    }
}

// Cuts the widget off from its parent, layout, focus and id index while its child list stays in
// place for finishTeardown. Descendants get their destroyed flag here, since destroy sets it only
// on the widget it was called on.
UIWidgetList UIWidget::beginTeardown()
{
    setProp(PropDestroyed, true);
    setProp(PropEnabled | PropVisible, false);
    m_focusedChild.reset();
    if (m_layout) {
        // Whoever still holds the layout must not reach this widget through it.
        m_layout->setParent(nullptr);
        m_layout.reset();
    }
    // The reference to the parent is strong; dropping it here breaks the cycle for descendants,
    // which do not pass through removeChild.
    m_parent.reset();
    clearLockedChildren();
    m_childrenById.clear();
    // A copy: the children's "onDestroy" handlers may touch this list.
    return m_children;
}

// Runs once the children are finished: empties the child list, then runs the native callbacks,
// then "onDestroy", and only after that tells the manager and detaches the HTML node.
void UIWidget::finishTeardown()
{
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    // Membership is recorded in the child, so each one is told before the list is emptied.
    for (const UIWidgetPtr& child : m_children)
        noteChildUnlisted(*child);
    m_children.clear();
    noteDrawChange();
    if (m_rare)
        m_rare->alsoListedChildren.clear();
    m_focusableChildren = 0;

    // The callbacks are moved out first, so one that registers another cannot disturb the loop
    // over them.
    absl::flat_hash_map<std::string, DestroyCallback> callbacks;
    if (m_rare) {
        callbacks = std::move(m_rare->onDestroyCallbacks);
        m_rare->onDestroyCallbacks.clear();
    }
    for (auto& [name, callback] : callbacks) {
        if (callback)
            callback();
    }

    // Called before the fields table is released, because the handler is itself a field.
    callLuaField("onDestroy");
    releaseLuaFieldsTable();
    g_ui.onWidgetDestroy(self);
    htmlDetachNode();
}

// The first callback under a name stays; a second one with the same name is ignored.
void UIWidget::addOnDestroyCallback(const std::string& name, DestroyCallback callback) { editRare().onDestroyCallbacks.try_emplace(name, std::move(callback)); }

void UIWidget::removeOnDestroyCallback(const std::string& name)
{
    // Once the widget is destroyed the callbacks belong to the teardown, and nothing is taken from
    // them.
    if (isDestroyed() || !m_rare)
        return;
    m_rare->onDestroyCallbacks.erase(name);
}

// Renames the widget and keeps three things in step: the parent's Lua field, the parent's id index
// and the hash. An id equal to the present one changes nothing, so a generated id passed back does
// not count as custom.
void UIWidget::setId(std::string_view id)
{
    if (id == m_id)
        return;
    setProp(PropCustomId, true);
    if (const UIWidgetPtr parent = m_parent) {
        const UIWidgetPtr self = static_self_cast<UIWidget>();
        if (parent->hasLuaField(m_id))
            parent->clearLuaField(m_id);
        if (g_lua.hasState()) {
            g_lua.pushObject(self);
            // The object pushed just before becomes the value of the parent's field named by the
            // new id.
            parent->luaSetField(id);
        }
        // Only this child's own entry goes: a sibling may hold the old id.
        // It goes before the id changes, since the entry's text is the id.
        parent->m_childrenById.release(*this);
        m_id = id;
        m_idHash = UIChildIdIndex::hashOf(m_id);
        // Having a parent does not prove being in its list; only a listed child gets an index
        // entry.
        if (parent->listsChild(*this))
            parent->m_childrenById.hold(self);
    } else {
        m_id = id;
        m_idHash = UIChildIdIndex::hashOf(m_id);
    }
    callLuaField("onIdChange", m_id);
}

uint64_t UIWidget::setPropertyFlag(uint64_t flag, bool value, bool notify)
{
    const uint64_t old = m_propertyFlags;
    // With a mask of several bits this is true as soon as one of them is set.
    const bool was = (old & flag) != 0;
    // The handler runs before the write, so it still reads the old value from the widget.
    if (notify && was != value)
        callLuaField("onPropertyChange", flag, value, was);
    setProp(flag, value);
    return old;
}

// Writes the bits directly, without computing them or passing them to children. The result tells
// whether anything changed, which setChecked uses to call its handler only on a real change.
bool UIWidget::setState(Fw::WidgetState state, bool on)
{
    if (state == Fw::InvalidState)
        return false;
    const uint32_t bits = static_cast<uint32_t>(state);
    const uint32_t states = on ? (m_states | bits) : (m_states & ~bits);
    if (states == m_states)
        return false;
    m_states = states;
    noteDrawChange();
    updateStyle();
    return true;
}

void UIWidget::setOn(bool on) { setState(Fw::OnState, on); }

void UIWidget::setChecked(bool checked)
{
    if (setState(Fw::CheckedState, checked))
        callLuaField("onCheckChange", checked);
}

// Computes one state afresh and, when it differs from the stored bit, updates the children, the
// bit and the style. States inherited from ancestors set propagates, so that descendants compute
// theirs too.
void UIWidget::updateState(Fw::WidgetState state, bool value)
{
    if (isDestroyed() || state == Fw::InvalidState)
        return;

    bool status = false;
    bool propagates = false;
    const size_t siblings = m_parent ? m_parent->m_children.size() : 0;
    // Counted from 1. Of three children the first is "first" and "alternate", the second "middle",
    // the third "last" and "alternate". An only child is both first and last but not middle.
    const int32_t childIndex = getChildIndex();
    switch (state) {
        case Fw::ActiveState: {
            propagates = true;
            const UIWidget* widget = this;
            // True only if each widget up to the top is enabled and is its parent's focused child;
            // one break in the chain leaves the state off.
            while (widget->hasProp(PropEnabled)) {
                const UIWidget* parent = widget->m_parent.get();
                if (!parent) {
                    status = true;
                    break;
                }
                if (parent->m_focusedChild.get() != widget)
                    break;
                widget = parent;
            }
            break;
        }
        case Fw::FocusState:
            status = m_parent && m_parent->m_focusedChild.get() == this;
            break;
        case Fw::HoverState:
            // Widgets made from HTML take the caller's value; for others the manager decides, and
            // a disabled widget does not count as hovered.
            status = m_htmlNode ? value : (g_ui.getHoveredWidget().get() == this && !hasState(Fw::DisabledState));
            break;
        case Fw::PressedState:
            status = m_htmlNode ? value : g_ui.getPressedWidget().get() == this;
            break;
        case Fw::DisabledState:
            propagates = true;
            // The explicit flag is read on this widget and each ancestor, so one disabled ancestor
            // is enough.
            for (const UIWidget* widget = this; widget; widget = widget->m_parent.get()) {
                if (!widget->hasProp(PropEnabled)) {
                    status = true;
                    break;
                }
            }
            break;
        case Fw::FirstState:
            status = m_parent && childIndex == 1;
            break;
        case Fw::MiddleState:
            status = !m_parent || (childIndex != 1 && static_cast<size_t>(childIndex) != siblings);
            break;
        case Fw::LastState:
            status = m_parent && childIndex >= 1 && static_cast<size_t>(childIndex) == siblings;
            break;
        case Fw::AlternateState:
            status = m_parent && childIndex >= 1 && childIndex % 2 == 1;
            break;
        case Fw::DraggingState:
            status = g_ui.getDraggingWidget().get() == this;
            break;
        case Fw::HiddenState:
            propagates = true;
            for (const UIWidget* widget = this; widget; widget = widget->m_parent.get()) {
                if (!widget->hasProp(PropVisible)) {
                    status = true;
                    break;
                }
            }
            break;
        case Fw::MobileState:
            status = g_platform.isMobile();
            break;
        default:
            // "checked" and "on" are only set by their setters.
            return;
    }

    const bool old = hasState(state);
    // An unchanged state also ends the descent: the children are not visited.
    if (status == old)
        return;
    // The handlers run by the children's updates may change the children;
    // a leaf copies nothing (even an empty list allocates).
    if (propagates && !m_children.empty()) {
        const UIWidgetList children = m_children;
        // The inherited states are worked out from flags and focus, not from the parent's state
        // bits, so the children can go before this widget's own bit is written.
        for (const UIWidgetPtr& child : children)
            child->updateState(state);
    }
    if (status)
        m_states |= static_cast<uint32_t>(state);
    else
        m_states &= ~static_cast<uint32_t>(state);
    noteDrawChange();
    updateStyle();

    if (state == Fw::HiddenState)
        onVisibilityChange(!status);
    else if (state == Fw::DisabledState && !status && hasState(Fw::HoverState))
        g_ui.updateHoveredWidget();
}

void UIWidget::updateStates()
{
    if (isDestroyed())
        return;
    // Each state is one bit, so shifting left visits them in turn, ending before LastWidgetState.
    for (int32_t state = Fw::ActiveState; state < Fw::LastWidgetState; state <<= 1)
        updateState(static_cast<Fw::WidgetState>(state));
}

void UIWidget::updateChildrenIndexStates()
{
    if (isDestroyed() || hasProp(PropChildIndexStatesPending))
        return;
    // Many additions or removals in one turn set this once and so share a single pass.
    setProp(PropChildIndexStatesPending, true);
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    g_dispatcher.deferEvent([self] { self->updateChildrenIndexStatesNow(); });
}

void UIWidget::updateChildrenIndexStatesNow()
{
    // Restyling may run handlers that change the list; the copy also keeps each child alive
    // through the pass.
    const UIWidgetList children = m_children;
    // Asked for a few children ahead, the misses of a long list overlap.
    constexpr size_t Ahead = 4;
    for (size_t i = 0; i < children.size(); ++i) {
        if (i + Ahead < children.size())
            children[i + Ahead]->prefetchTreeMembers();
        const UIWidgetPtr& child = children[i];
        child->updateState(Fw::FirstState);
        child->updateState(Fw::MiddleState);
        child->updateState(Fw::LastState);
        child->updateState(Fw::AlternateState);
    }
    setProp(PropChildIndexStatesPending, false);
}

// Updates the widget's own layout at once but the parent's only later, so that many changed
// siblings can share one update there. A parent in flex layout is left out, and so is one whose
// layout accepts the call through takeOwnPlacement.
void UIWidget::updateLayout()
{
    if (isDestroyed())
        return;
    // Paddings, borders and sizes come this way.
    noteDrawChange();
    if (const UILayoutPtr layout = m_layout)
        layout->update();
    if (m_parent && !m_parent->m_flexLayoutActive) {
        if (const UILayoutPtr parentLayout = m_parent->m_layout) {
            if (parentLayout->takeOwnPlacement(this))
                return;
            if (m_htmlNode)
                htmllayout::settleParentLater(parentLayout);
            else
                parentLayout->updateLater();
        }
    }
}

// For changes that matter to the surroundings, such as margins. A widget at the top of its tree
// updates its own layout instead.
void UIWidget::updateParentLayout()
{
    if (isDestroyed())
        return;
    if (const UIWidgetPtr parent = m_parent)
        parent->updateLayout();
    else
        updateLayout();
}

void UIWidget::disableUpdateTemporarily()
{
    // The flag keeps a second call in the same turn from disabling again, so one disable is
    // matched by one enable.
    if (hasProp(PropUpdatesDisabled) || !m_layout)
        return;
    setProp(PropUpdatesDisabled, true);
    m_layout->disableUpdates();
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    g_dispatcher.deferEvent([self] {
        // Read again when the event runs, since a teardown in between drops the layout.
        if (const UILayoutPtr layout = self->m_layout) {
            layout->enableUpdates();
            // Makes up for the updates held back meanwhile.
            self->updateLayout();
        }
        self->setProp(PropUpdatesDisabled, false);
    });
}

void UIWidget::requestRepaint()
{
    noteDrawChange();
    if (DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND))
        pool->requestRepaint();
}

void UIWidget::setColor(const Color& color)
{
    if (color == m_color)
        return;
    recolorTextSegments(color);
    m_color = color;
    requestRepaint();
}

void UIWidget::setBackgroundColor(const Color& color)
{
    m_backgroundColor = color;
    requestRepaint();
}

void UIWidget::setOpacity(float opacity)
{
    // NaN would pass the clamp and draw as fully opaque.
    if (std::isnan(opacity)) {
        g_logger.warning("widget '{}': opacity is not a number; it stays {}", m_id, m_opacity);
        return;
    }
    // Values outside the range are pulled to its ends: 1.5 is stored as 1.
    m_opacity = std::clamp(opacity, 0.0f, 1.0f);
    requestRepaint();
}

// The pattern of all margin setters. The value is bounded, so 2000000 becomes 1048576; the auto
// mark goes, because a given length replaces "auto"; and the parent's layout is updated, since a
// margin takes up room there and not inside this widget.
void UIWidget::setMarginTop(int margin)
{
    m_marginTop = boundGeometry(margin);
    m_marginAutoTop = 0;
    noteHtmlFlowChange();
    updateParentLayout();
    notifyFlexParent();
}

void UIWidget::setMarginRight(int margin)
{
    m_marginRight = boundGeometry(margin);
    m_marginAutoRight = 0;
    noteHtmlFlowChange();
    updateParentLayout();
    notifyFlexParent();
}

void UIWidget::setMarginBottom(int margin)
{
    m_marginBottom = boundGeometry(margin);
    m_marginAutoBottom = 0;
    noteHtmlFlowChange();
    updateParentLayout();
    notifyFlexParent();
}

void UIWidget::setMarginLeft(int margin)
{
    m_marginLeft = boundGeometry(margin);
    m_marginAutoLeft = 0;
    noteHtmlFlowChange();
    updateParentLayout();
    notifyFlexParent();
}

void UIWidget::setMargin(int margin)
{
    // The four sides are set together, so the parent is laid out once instead of four times.
    m_marginTop = m_marginRight = m_marginBottom = m_marginLeft = boundGeometry(margin);
    noteHtmlFlowChange();
    m_marginAutoTop = m_marginAutoRight = m_marginAutoBottom = m_marginAutoLeft = 0;
    updateParentLayout();
    notifyFlexParent();
}

void UIWidget::setMarginHorizontal(int margin)
{
    m_marginLeft = m_marginRight = boundGeometry(margin);
    noteHtmlFlowChange();
    m_marginAutoLeft = m_marginAutoRight = 0;
    updateParentLayout();
    notifyFlexParent();
}

void UIWidget::setMarginVertical(int margin)
{
    m_marginTop = m_marginBottom = boundGeometry(margin);
    noteHtmlFlowChange();
    m_marginAutoTop = m_marginAutoBottom = 0;
    updateParentLayout();
    notifyFlexParent();
}

bool UIWidget::isMarginAuto(Fw::AnchorEdge side) const
{
    switch (side) {
        case Fw::AnchorTop: return m_marginAutoTop != 0;
        case Fw::AnchorRight: return m_marginAutoRight != 0;
        case Fw::AnchorBottom: return m_marginAutoBottom != 0;
        case Fw::AnchorLeft: return m_marginAutoLeft != 0;
        // Edges other than the four sides, such as the centres, have no auto margin.
        default: return false;
    }
}

// Paddings move the children, so this widget's own layout is updated here, where margins update
// the parent's.
void UIWidget::setPaddingHorizontal(int padding)
{
    m_paddingLeft = m_paddingRight = boundGeometry(padding);
    noteHtmlFlowChange();
    updateLayout();
}

void UIWidget::setPaddingVertical(int padding)
{
    m_paddingTop = m_paddingBottom = boundGeometry(padding);
    noteHtmlFlowChange();
    updateLayout();
}

bool UIWidget::isHovered(bool includeChildren) const
{
    if (hasState(Fw::HoverState))
        return true;
    return includeChildren && isChildHovered();
}

int32_t UIWidget::getChildIndex(const UIWidgetPtr& child) const
{
    if (!child)
        return getChildIndex();
    // The parent pointer settles the question without a walk through the list.
    if (child->m_parent.get() == this)
        return child->getChildIndex();
    return -1;
}

UIWidgetPtr UIWidget::getNextWidget() const
{
    const int32_t index = getChildIndex();
    // The index counts from 1, so it is also the list position of the next sibling: the second of
    // three finds position 2, the third child. The last child, and a widget with index -1, get
    // null; the check below 1 must come before the cast, which would turn -1 into a huge number.
    if (!m_parent || index < 1 || static_cast<size_t>(index) >= m_parent->m_children.size())
        return nullptr;
    return m_parent->m_children[static_cast<size_t>(index)];
}

UIWidgetPtr UIWidget::getPrevWidget() const
{
    const int32_t index = getChildIndex();
    if (!m_parent || index <= 1 || static_cast<size_t>(index) > m_parent->m_children.size())
        return nullptr;
    // Two less than the index counted from 1: the third child finds position 1, the second child.
    // An index of 1 has already returned null.
    return m_parent->m_children[static_cast<size_t>(index) - 2];
}

void UIWidget::setPaddingTop(int padding)
{
    // Bounded on both sides, so a negative padding is kept down to -MaxGeometry.
    m_paddingTop = boundGeometry(padding);
    noteHtmlFlowChange();
    updateLayout();
}

void UIWidget::setPaddingRight(int padding)
{
    m_paddingRight = boundGeometry(padding);
    noteHtmlFlowChange();
    updateLayout();
}

void UIWidget::setPaddingBottom(int padding)
{
    m_paddingBottom = boundGeometry(padding);
    noteHtmlFlowChange();
    updateLayout();
}

void UIWidget::setPaddingLeft(int padding)
{
    m_paddingLeft = boundGeometry(padding);
    noteHtmlFlowChange();
    updateLayout();
}

void UIWidget::setPadding(int padding)
{
    // One assignment and one layout update serve all four sides.
    m_paddingTop = m_paddingRight = m_paddingBottom = m_paddingLeft = boundGeometry(padding);
    noteHtmlFlowChange();
    updateLayout();
}
