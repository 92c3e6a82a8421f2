/*
 * Maintains a widget's place in the UI tree: taking children in, letting them go, ordering,
 * locking and finding them. A change edits the child list first and then what depends on it, such
 * as the id index, the focusable count, the child numbers, the layout, the HTML nodes and the Lua
 * fields. Adding and removing call setParent, and setParent calls them, so each side checks
 * whether the list already holds the child before calling back. Child numbers are 1-based and are
 * settled only when a position is needed. Handlers can change the same lists midway, so positions
 * and membership are checked again after them.
 */
#include <algorithm>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"

namespace {

// A 1-based index, or one counted back from the end (0 and below), as a
// 0-based position; -1 when it names no child.
int64_t normalizedIndex(int32_t index, size_t count)
{
    // With 3 children, 1 gives 0, 3 gives 2, -1 gives 2 and -3 gives 0. Both 0 and 4 come out as
    // position 3, which is past the end, so they give -1. The sum is done in 64 bits so that no
    // index can overflow it.
    const auto size = static_cast<int64_t>(count);
    const int64_t position = index >= 1 ? static_cast<int64_t>(index) - 1 : size + index;
    return position >= 0 && position < size ? position : -1;
}

} // namespace

bool UIWidget::hasChild(const UIWidgetPtr& child) const { return child && listsChild(*child); }

// Answers without searching the list. A child records one list it stands in through m_listedIn;
// while it moves between parents it can stand in two, and the second parent remembers it in
// alsoListedChildren.
bool UIWidget::listsChild(const UIWidget& child) const
{
    return child.m_listedIn == this || (m_rare && !m_rare->alsoListedChildren.empty() && m_rare->alsoListedChildren.contains(&child));
}

void UIWidget::prefetchTreeMembers() const
{
    // Covers the bytes from the start of the object through m_rect, so it depends on declaration
    // order: a member declared after m_rect is not fetched ahead. It affects speed only.
    stdext::prefetchShared(this, static_cast<size_t>(reinterpret_cast<const char*>(&m_rect + 1) - reinterpret_cast<const char*>(this)));
}

void UIWidget::noteChildListed(UIWidget& child)
{
    // The first list to take the child claims m_listedIn. A new parent that lists the child before
    // the old one lets go finds it claimed and uses its own set instead.
    if (!child.m_listedIn)
        child.m_listedIn = this;
    else
        editRare().alsoListedChildren.insert(&child);
}

void UIWidget::noteChildUnlisted(UIWidget& child)
{
    // When the old parent lets go, m_listedIn becomes null although the new parent may still list
    // the child through its set; adoptListedChild then moves that note over.
    if (child.m_listedIn == this)
        child.m_listedIn = nullptr;
    else
        if (m_rare)
            m_rare->alsoListedChildren.erase(&child);
}

void UIWidget::adoptListedChild(UIWidget& child)
{
    // Takes over the child's m_listedIn once the former parent has cleared it. The erase count
    // proves that this widget really lists the child, so a child that handlers have removed
    // meanwhile is not claimed.
    if (!child.m_listedIn && m_rare && !m_rare->alsoListedChildren.empty() && m_rare->alsoListedChildren.erase(&child) > 0)
        child.m_listedIn = this;
}

void UIWidget::markChildIndexesStale(size_t from)
{
    // Only the lowest stale position is kept, so several changes in a row cost one renumbering.
    // Marks at 4 and then 2 leave 2, and a later mark at 6 changes nothing.
    m_staleChildIndexesFrom = std::min(m_staleChildIndexesFrom, from);
    // This count covers children at the front of the list, so it may not reach past the first
    // position that changed.
    m_htmlPeersQueued = static_cast<uint32_t>(std::min<size_t>(m_htmlPeersQueued, from));
    dropHtmlFlowScanFrom(from);
}

void UIWidget::settleChildIndexes() const
{
    // SIZE_MAX means that every number is current.
    if (m_staleChildIndexesFrom == SIZE_MAX)
        return;
    // Numbers are positions plus one. With 5 children and a stale mark at 2, positions 2, 3 and 4
    // receive 3, 4 and 5, while the first two keep theirs.
    for (size_t i = m_staleChildIndexesFrom; i < m_children.size(); ++i)
        m_children[i]->m_childIndex = static_cast<int32_t>(i + 1);
    m_staleChildIndexesFrom = SIZE_MAX;
}

size_t UIWidget::childPosition(const UIWidgetPtr& child) const
{
    // From here on the list is known not to be empty, which front and back below need.
    if (!hasChild(child))
        return SIZE_MAX;
    // The ends first: removing every child from the front reads no index.
    if (m_children.front() == child)
        return 0;
    if (m_children.back() == child)
        return m_children.size() - 1;
    settleChildIndexes();
    // The stored number is only a hint until the slot is seen to hold this child. A detached
    // child's -1 would wrap to a huge position, hence the test for at least 1 before the slot is
    // read.
    const auto position = static_cast<size_t>(child->m_childIndex - 1);
    if (child->m_childIndex >= 1 && position < m_children.size() && m_children[position] == child)
        return position;
    // Only while the child moves between two parents does its index name
    // its place in the other list.
    return static_cast<size_t>(std::find(m_children.begin(), m_children.end(), child) - m_children.begin());
}

bool UIWidget::isChildLocked(const UIWidgetPtr& child) const
{
    const UIWidgetList& locked = getLockedChildren();
    return std::find(locked.begin(), locked.end(), child) != locked.end();
}

void UIWidget::clearLockedChildren()
{
    if (m_rare)
        m_rare->lockedChildren.clear();
}

int32_t UIWidget::getTreeDepth() const
{
    // A widget without a parent has depth 1. The walk gives up at MaxTreeDepth + 1, which is
    // enough to tell the caller that the bound is passed.
    int32_t depth = 1;
    for (const UIWidget* widget = m_parent.get(); widget && depth <= MaxTreeDepth; widget = widget->m_parent.get())
        ++depth;
    return depth;
}

bool UIWidget::admitsChildDepth(const UIWidget& child, std::string_view verb) const
{
    // Both walks stop at the bound, so a tree that loops cannot hold them.
    const int32_t above = getTreeDepth();
    // The height of the child's subtree, counting the child itself as 1. If this widget is at
    // depth 3 and the child has children but no grandchildren, the sum is 3 + 2 = 5, the depth of
    // the lowest widget after the move.
    int32_t below = 1;
    if (!child.m_children.empty()) {
        std::vector<std::pair<const UIWidget*, int32_t>> stack{{&child, 1}};
        // Only widgets that have children go on the stack; leaves just raise the height by one
        // level. The explicit stack avoids recursion, and the walk ends as soon as the sum passes
        // the bound.
        while (!stack.empty() && above + below <= MaxTreeDepth) {
            const auto [widget, level] = stack.back();
            stack.pop_back();
            below = std::max(below, level);
            for (const UIWidgetPtr& grandChild : widget->m_children)
                if (grandChild && !grandChild->m_children.empty())
                    stack.emplace_back(grandChild.get(), level + 1);
                else if (grandChild)
                    below = std::max(below, level + 1);
        }
    }
    if (above + below <= MaxTreeDepth)
        return true;
    g_logger.traceWarning(fmt::format("attempt to {} a widget into a UIWidget deeper than {} levels ('{}' into '{}')", verb, MaxTreeDepth, child.getId(), m_id));
    return false;
}

const UILayoutPtr& UIWidget::ensureLayout()
{
    // A widget gets an anchor layout on first need unless it already has a layout. The layout is
    // built from a shared pointer to this widget, so the widget must already be owned by one.
    if (!m_layout)
        m_layout = std::make_shared<UIAnchorLayout>(static_self_cast<UIWidget>());
    return m_layout;
}

void UIWidget::addChild(const UIWidgetPtr& child)
{
    if (!child) {
        g_logger.traceWarning("attempt to add a null child into a UIWidget");
        return;
    }
    // Every refusal below comes before the first change, so a rejected child leaves both this
    // widget and its present parent untouched.
    child->prefetchTreeMembers();
    if (child->isDestroyed()) {
        g_logger.traceWarning("attempt to add a destroyed child into a UIWidget");
        return;
    }
    if (hasChild(child)) {
        g_logger.traceWarning("attempt to add a child again into a UIWidget");
        return;
    }
    if (isSelfOrDescendantOf(*child)) {
        g_logger.traceWarning("attempt to add a widget into itself or into one of its descendants");
        return;
    }
    if (!admitsChildDepth(*child, "add"))
        return;
    m_childrenById.prefetch(*child);

    const UIWidgetPtr self = static_self_cast<UIWidget>();
    // Remembered because this sibling stops being the last one, and its states must be refreshed
    // at the end.
    const UIWidgetPtr oldLastChild = m_children.empty() ? nullptr : m_children.back();
    // The former parent's pending numbering must not reach the child once
    // it is numbered here.
    if (child->m_parent)
        child->m_parent->settleChildIndexes();

    // The child is listed before setParent is called. setParent then finds it here and does not
    // call addChild again; it only takes the child out of a former parent and points it at this
    // one.
    m_children.push_back(child);
    noteDrawChange();
    noteChildListed(*child);
    // Counts the focusable children in the list, so every path that adds or removes a child must
    // adjust it.
    m_focusableChildren += child->isFocusable();
    child->m_childIndex = static_cast<int32_t>(m_children.size());
    child->setParent(self);
    // setParent has taken the child out of its former parent by now, so m_listedIn is free for
    // this list to claim.
    adoptListedChild(*child);
    if (hasChild(child))
        m_childrenById.hold(child);
    // Leaving a former parent numbered the child as detached.
    if (!m_children.empty() && m_children.back() == child)
        child->m_childIndex = static_cast<int32_t>(m_children.size());
    else
        markChildIndexesStale(0);

    ensureLayout()->addWidget(child);

    htmlAppendChildNode(child);

    if (!child->isDestroyed())
        child->updateStates();

    // Lets scripts reach the child as a field of this widget named after its id. A field that
    // already exists is left alone, so a child cannot overwrite it by its id.
    if (child->hasCustomId() && g_lua.hasState() && !hasLuaField(child->getId())) {
        g_lua.pushObject(child);
        luaSetField(child->getId());
    }

    // Appending changes the place of just one sibling, the former last, so the others need no
    // refresh. insertChild can shift many and refreshes them all.
    if (oldLastChild) {
        oldLastChild->updateState(Fw::MiddleState);
        oldLastChild->updateState(Fw::LastState);
    }

    g_ui.onWidgetVisibilityChange(child);
    if (child->m_scrollBarWanted && !child->isDestroyed())
        child->makeVerticalScrollBar();
}

void UIWidget::insertChild(int32_t index, const UIWidgetPtr& child)
{
    if (!child) {
        g_logger.traceWarning("attempt to insert a null child into a UIWidget");
        return;
    }
    child->prefetchTreeMembers();
    if (child->isDestroyed()) {
        g_logger.traceWarning("attempt to add a destroyed child into a UIWidget");
        return;
    }
    if (hasChild(child)) {
        g_logger.traceWarning("attempt to insert a child again into a UIWidget");
        return;
    }
    if (isSelfOrDescendantOf(*child)) {
        g_logger.traceWarning("attempt to insert a widget into itself or into one of its descendants");
        return;
    }
    if (!admitsChildDepth(*child, "insert"))
        return;
    m_childrenById.prefetch(*child);

    const auto count = static_cast<int64_t>(m_children.size());
    // Out-of-range places are clamped, not refused. With 3 children, 1 gives position 0, 4 and 9
    // give 3 (append), 0 also gives 3, -1 gives 2 (before the last child) and -5 gives 0.
    int64_t position = index >= 1 ? std::min<int64_t>(static_cast<int64_t>(index) - 1, count) : std::max<int64_t>(count + index, 0);

    const UIWidgetPtr self = static_self_cast<UIWidget>();
    if (child->m_parent)
        child->m_parent->settleChildIndexes();
    m_children.insert(m_children.begin() + position, child);
    noteDrawChange();
    noteChildListed(*child);
    m_focusableChildren += child->isFocusable();
    // Marked before setParent, because code that runs from there may ask for a position in this
    // list. Siblings before the insertion point keep their numbers.
    markChildIndexesStale(static_cast<size_t>(position));
    child->setParent(self);
    adoptListedChild(*child);
    if (hasChild(child))
        m_childrenById.hold(child);
    // Leaving a former parent numbered the child as detached; its handlers
    // may have changed this list too.
    const auto settled = static_cast<size_t>(position);
    markChildIndexesStale(settled < m_children.size() && m_children[settled] == child ? settled : 0);

    ensureLayout()->addWidget(child);

    // Looked up again because the steps since the insertion may have moved the child; the HTML
    // node must go where the child stands now.
    position = static_cast<int64_t>(childPosition(child));
    htmlInsertChildNode(static_cast<size_t>(position), child);

    if (!child->isDestroyed())
        child->updateStates();
    updateChildrenIndexStates();
    g_ui.onWidgetVisibilityChange(child);
    if (child->m_scrollBarWanted && !child->isDestroyed())
        child->makeVerticalScrollBar();
}

void UIWidget::removeChild(const UIWidgetPtr& listed)
{
    if (listed)
        listed->prefetchTreeMembers();
    if (!hasChild(listed)) {
        g_logger.traceError("attempt to remove an unknown child from a UIWidget");
        return;
    }
    m_childrenById.prefetch(*listed);
    // Held here: the reference may name an entry of a list the removal
    // changes (the children, the locked children).
    const UIWidgetPtr child = listed;

    const UIWidgetPtr self = static_self_cast<UIWidget>();
    bool focusAnother = false;
    // Focus is dropped while the child is still listed. The flag postpones the choice of a new
    // focus until the child is gone, so that it cannot be chosen again.
    if (m_focusedChild == child) {
        focusChild(nullptr, Fw::ActiveFocusReason);
        focusAnother = true;
    }
    // Must come before the erase, because unlockChild refuses a widget that is not in the list. It
    // also hands the lock on to the next locked sibling or enables the siblings again.
    if (isChildLocked(child))
        unlockChild(child);

    // The focus and lock handlers may have taken the child out already.
    const size_t position = childPosition(child);
    if (position == SIZE_MAX)
        return;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    noteDrawChange();
    noteChildUnlisted(*child);
    m_focusableChildren -= child->isFocusable();
    // A sibling that took over the id keeps its entry.
    m_childrenById.release(*child);
    // The siblings known queued stay queued; one fewer stands before the rest.
    const uint32_t queuedPeers = m_htmlPeersQueued;
    markChildIndexesStale(position);
    // Marking the indexes stale has just cut the count to the removed position, which is too low
    // here. With 5 queued and position 2 removed, it was cut to 2 and is set to 4; with position 7
    // removed, it stays 5.
    m_htmlPeersQueued = position < queuedPeers ? queuedPeers - 1 : queuedPeers;
    // A number of -1 marks a detached widget; getChildAfter and getChildBefore return null for it.
    child->m_childIndex = -1;

    // The child is already off the list, so setParent only clears the parent pointer and does not
    // come back here.
    child->setParent(nullptr);

    if (const UILayoutPtr layout = m_layout)
        layout->removeWidget(child);

    htmlRemoveChildNode(child);

    if (child->hasCustomId() && hasLuaField(child->getId()))
        clearLuaField(child->getId());

    if (!child->isDestroyed())
        child->updateStates();

    updateChildrenIndexStates();

    // A new focus is chosen only if the removed child had it, the policy allows it and no handler
    // has focused another child in the meantime.
    if (focusAnother && m_autoFocusPolicy != Fw::AutoFocusNone && !m_focusedChild)
        focusPreviousChild(Fw::ActiveFocusReason, true);

    g_ui.onWidgetVisibilityChange(child);
}

void UIWidget::setParent(const UIWidgetPtr& parent)
{
    if (parent == m_parent)
        return;
    // Refused before this widget leaves its parent, so that nothing is lost.
    if (parent && parent->isSelfOrDescendantOf(*this)) {
        g_logger.traceWarning("attempt to add a widget into itself or into one of its descendants");
        return;
    }
    // The depth is checked here, before the widget leaves its old parent, so a refusal loses
    // nothing. A parent that already lists this widget is calling from addChild or insertChild and
    // has made the check itself.
    if (parent && !parent->listsChild(*this) && !parent->admitsChildDepth(*this, "add"))
        return;
    // Held only when this call removes or adds: coming from addChild or
    // removeChild, the lists already say where this widget stands, and its
    // weak self reference stays unread.
    const bool leaves = m_parent && m_parent->listsChild(*this);
    UIWidgetPtr self;
    if (leaves || (parent && !parent->listsChild(*this)))
        self = static_self_cast<UIWidget>();
    if (leaves) {
        // A held copy is needed because removeChild calls setParent(nullptr) on this widget, which
        // clears m_parent while the old parent is still at work.
        const UIWidgetPtr oldParent = m_parent;
        oldParent->removeChild(self);
    }
    m_parent.reset();
    if (parent) {
        // Set before addChild, so that the setParent call made from there sees the same parent and
        // returns at once.
        m_parent = parent;
        if (!parent->listsChild(*this)) {
            // The old parent's handlers may have changed the new one's list.
            if (!self)
                self = static_self_cast<UIWidget>();
            parent->addChild(self);
            // A refused child (a destroyed one) must not claim the parent.
            if (!parent->listsChild(*this))
                m_parent.reset();
        }
    }
}

void UIWidget::removeChildByIndex(int32_t index)
{
    if (const int64_t position = normalizedIndex(index, m_children.size()); position >= 0)
        removeChild(m_children[static_cast<size_t>(position)]);
}

// A parent chain never loops (every way in refuses a cycle), so the walk ends.
bool UIWidget::isSelfOrDescendantOf(const UIWidget& other) const
{
    for (const UIWidget* widget = this; widget; widget = widget->m_parent.get())
        if (widget == &other)
            return true;
    return false;
}

void UIWidget::removeChildren()
{
    const UILayoutPtr layout = m_layout;
    // Layout updates are held back during the loop and allowed again after it, so each exit from
    // the loop must reach enableUpdates.
    if (layout)
        layout->disableUpdates();
    // With no focused or locked child left, removeChild does not move the focus or pass a lock
    // from sibling to sibling for children that are all about to go.
    m_focusedChild.reset();
    clearLockedChildren();
    while (!m_children.empty()) {
        const size_t before = m_children.size();
        // Past the caches each removal would wait for the child's members,
        // then for its index slot: asked for two and one removals ahead,
        // the waits overlap the removals before.
        if (before > 2)
            m_children[2]->prefetchTreeMembers();
        if (before > 1)
            m_childrenById.prefetch(*m_children[1]);
        // Taking the first child lets childPosition answer from the front of the list without
        // renumbering the remaining children on every round.
        removeChild(m_children.front());
        // A child that could not be taken out would hold the loop.
        if (m_children.size() >= before)
            break;
    }
    if (layout)
        layout->enableUpdates();
}

void UIWidget::destroyChildren()
{
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();
    m_focusedChild.reset();
    clearLockedChildren();
    // The whole id index is emptied at once, so the loop need not release children one by one.
    m_childrenById.clear();
    while (!m_children.empty()) {
        if (m_children.size() > 2)
            m_children[2]->prefetchTreeMembers();
        const UIWidgetPtr child = m_children.front();
        // The loop does its own bookkeeping and does not use removeChild, so siblings get no state
        // refresh for each child that goes. The child is off the list before destroy runs, which
        // guarantees that the loop moves forward.
        m_children.pop_front();
        noteChildUnlisted(*child);
        m_focusableChildren -= child->isFocusable();
        markChildIndexesStale(0);
        child->setParent(nullptr);
        if (layout)
            layout->removeWidget(child);
        child->destroy();
        child->m_childIndex = -1;
        if (child->hasCustomId() && hasLuaField(child->getId()))
            clearLuaField(child->getId());
    }
    if (layout)
        layout->enableUpdates();
}

void UIWidget::lowerChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    if (!m_children.empty() && m_children.front() == child)
        return;
    const size_t position = childPosition(child);
    if (position == SIZE_MAX) {
        g_logger.traceError("cannot find child");
        return;
    }
    // The reference may name the very list entry that is erased next, so the child is held by a
    // copy.
    const UIWidgetPtr moved = child;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    noteDrawChange();
    m_children.push_front(moved);
    htmlMoveChildNode(moved, 0);
    // All children up to the old place shift by one, so numbering starts over from the front.
    markChildIndexesStale(0);
    updateChildrenIndexStates();
}

void UIWidget::raiseChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    const size_t position = childPosition(child);
    if (position == SIZE_MAX) {
        g_logger.traceError("cannot find child");
        return;
    }
    const UIWidgetPtr moved = child;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    m_children.push_back(moved);
    noteDrawChange();
    htmlMoveChildNode(moved, m_children.size() - 1);
    // Children before the old place keep their numbers. Raising position 1 of 4 leaves the first
    // child alone and renumbers the other three.
    markChildIndexesStale(position);
    updateChildrenIndexStates();
}

// Order and locks belong to the parent, so this and the three methods below pass the request up; a
// widget without a parent, or a destroyed one, ignores it.
void UIWidget::lower()
{
    if (isDestroyed() || !m_parent)
        return;
    m_parent->lowerChild(static_self_cast<UIWidget>());
}

void UIWidget::raise()
{
    if (isDestroyed() || !m_parent)
        return;
    m_parent->raiseChild(static_self_cast<UIWidget>());
}

void UIWidget::lock()
{
    if (isDestroyed() || !m_parent)
        return;
    m_parent->lockChild(static_self_cast<UIWidget>());
}

void UIWidget::unlock()
{
    if (isDestroyed() || !m_parent)
        return;
    m_parent->unlockChild(static_self_cast<UIWidget>());
}

void UIWidget::moveChildToIndex(const UIWidgetPtr& child, int32_t index)
{
    if (isDestroyed() || !child || index == child->getChildIndex())
        return;
    // Unlike insertChild, this neither clamps nor counts from the end: only 1 up to the number of
    // children is accepted.
    if (index < 1 || static_cast<size_t>(index) > m_children.size()) {
        g_logger.traceError("moving {} to index {} on {}", child->getId(), index, m_id);
        return;
    }
    const size_t from = childPosition(child);
    if (from == SIZE_MAX) {
        g_logger.traceError("cannot find child");
        return;
    }
    const UIWidgetPtr moved = child;
    const auto to = static_cast<size_t>(index - 1);
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(from));
    // The target is a place in the finished list, so it needs no correction for the erase. Moving
    // A to index 3 in A B C D leaves B C D, and inserting at position 2 gives B C A D.
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(to), moved);
    noteDrawChange();
    htmlMoveChildNode(moved, to);
    // Past the later of the two places nothing moved.
    markChildIndexesStale(std::min(from, to));
    updateChildrenIndexStates();
    updateLayout();
}

void UIWidget::reorderChildren(const std::vector<UIWidgetPtr>& children)
{
    // Only a permutation of the current children keeps every child in one
    // parent's list with its parent pointing back.
    bool valid = children.size() == m_children.size();
    if (valid) {
        // Each given child is struck off the set of current ones. A stranger or a second mention
        // finds nothing to strike and fails; since the sizes are equal, passing to the end means
        // that every child was named exactly once.
        absl::flat_hash_set<const UIWidget*> current;
        current.reserve(m_children.size());
        for (const UIWidgetPtr& child : m_children)
            current.insert(child.get());
        for (const UIWidgetPtr& child : children) {
            if (!child || current.erase(child.get()) == 0) {
                valid = false;
                break;
            }
        }
    }
    if (!valid) {
        g_logger.error("Invalid parameter for reorderChildren");
        return;
    }

    m_children.assign(children.begin(), children.end());
    noteDrawChange();
    htmlReplaceChildNodes();
    markChildIndexesStale(0);
    refreshHtmlAncestors(false);
    updateChildrenIndexStates();
    updateLayout();
}

void UIWidget::setChildLockedEnabled(const UIWidgetPtr& child, bool enabled)
{
    // A child already in the wanted state is skipped, so onEnabled is called only on a real
    // change.
    if (child->hasProp(PropEnabled) == enabled)
        return;
    child->setProp(PropEnabled, enabled);
    child->updateState(Fw::DisabledState);
    child->updateState(Fw::ActiveState);
    child->callLuaField("onEnabled", enabled);
}

void UIWidget::lockChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.traceError("cannot find child");
        return;
    }
    const UIWidgetPtr locked = child;
    // Locking a child again first takes out its old entry, so it appears once in the list and
    // moves to the front.
    if (isChildLocked(locked))
        unlockChild(locked);

    // A copy is walked because the onEnabled handlers may add or remove children, which would
    // upset an iteration over the live list.
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& other : children)
        setChildLockedEnabled(other, other == locked);

    // The locked list works as a stack whose front is the lock in force; older locks wait behind
    // it.
    editRare().lockedChildren.push_front(locked);
    if (locked->isFocusable())
        focusChild(locked, Fw::ActiveFocusReason);
}

void UIWidget::unlockChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.traceError("cannot find child");
        return;
    }
    if (!m_rare)
        return;
    UIWidgetList& lockedChildren = m_rare->lockedChildren;
    const auto it = std::find(lockedChildren.begin(), lockedChildren.end(), child);
    if (it == lockedChildren.end())
        return;
    lockedChildren.erase(it);
    // After locking A and then B, the list is B, A. Unlocking B brings A to the front and leaves
    // only A enabled; unlocking A first leaves B in force.
    const UIWidgetPtr lockedChild = lockedChildren.empty() ? nullptr : lockedChildren.front();

    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& other : children) {
        // With no lock left, every child is told to be enabled. The state each had before the lock
        // is not recorded, so it is not brought back.
        if (!lockedChild)
            other->setEnabled(true);
        else
            setChildLockedEnabled(other, other == lockedChild);
    }

    if (lockedChild && lockedChild->isFocusable())
        focusChild(lockedChild, Fw::ActiveFocusReason);
}

UIWidgetPtr UIWidget::getChildById(std::string_view childId) const
{
    // Answered from the id index and not from the list, so every path that changes the children
    // must keep that index in step.
    return m_childrenById.find(childId);
}

UIWidgetPtr UIWidget::getChildByIndex(int32_t index) const
{
    const int64_t position = normalizedIndex(index, m_children.size());
    return position >= 0 ? m_children[static_cast<size_t>(position)] : nullptr;
}

UIWidgetPtr UIWidget::getChildByPos(const Point& childPos) const
{
    if (!getPaddingRect().contains(childPos))
        return nullptr;
    // Walks from the last child to the first, so where siblings overlap the later one wins.
    // raiseChild moves a child to that end.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (child->isExplicitlyVisible() && child->containsPoint(childPos))
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByState(Fw::WidgetState state) const
{
    if (state == Fw::InvalidState)
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if ((*it)->hasState(state))
            return *it;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByStyleName(std::string_view styleName) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        // The style is tested first because a widget may have none.
        if ((*it)->m_style && (*it)->getStyleName() == styleName)
            return *it;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::getChildAfter(const UIWidgetPtr& relativeChild) const
{
    if (!relativeChild)
        return nullptr;
    // The 1-based number of a child is also the 0-based position of the next: number 2 leads to
    // m_children[2], the third child. The number comes from the given widget, so it has meaning
    // only for a child of this one.
    const int32_t position = relativeChild->getChildIndex();
    if (position < 0 || static_cast<size_t>(position) >= m_children.size())
        return nullptr;
    return m_children[static_cast<size_t>(position)];
}

UIWidgetPtr UIWidget::getChildBefore(const UIWidgetPtr& relativeChild) const
{
    if (!relativeChild)
        return nullptr;
    const int32_t index = relativeChild->getChildIndex();
    // The sibling before number 3 is at position 1. Number 1 has none before it, and a detached
    // widget's -1 is turned away by the same test.
    if (index <= 1 || static_cast<size_t>(index - 2) >= m_children.size())
        return nullptr;
    return m_children[static_cast<size_t>(index - 2)];
}

UIWidgetPtr UIWidget::getNearestChild(const Point& point) const
{
    UIWidgetPtr nearest;
    float nearestDistance = 0.0f;
    for (const UIWidgetPtr& child : m_children) {
        if (!child->isExplicitlyVisible())
            continue;
        const Rect& rect = child->getRect();
        const Point center((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);
        const float distance = center.distanceFrom(point);
        // Distance is measured to the centre of each visible child. The comparison is strict, so
        // on a tie the earlier child stays.
        if (!nearest || distance < nearestDistance) {
            nearest = child;
            nearestDistance = distance;
        }
    }
    return nearest;
}

UIWidgetPtr UIWidget::getHoveredChild() const
{
    const UIWidgetPtr& hovered = g_ui.getHoveredWidget();
    return hovered ? getChildById(hovered->getId()) : nullptr;
}

UIWidgetPtr UIWidget::getRootParent()
{
    UIWidgetPtr root = static_self_cast<UIWidget>();
    while (root->m_parent)
        root = root->m_parent;
    return root;
}

UIWidgetPtr UIWidget::recursiveGetChildById(std::string_view childId) const
{
    // Direct children are tried before any descent. Below that the search goes depth first, so a
    // deep match under the first child is found before a shallower one under the second.
    if (UIWidgetPtr child = getChildById(childId))
        return child;
    for (const UIWidgetPtr& child : m_children) {
        if (UIWidgetPtr found = child->recursiveGetChildById(childId))
            return found;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const
{
    // A clipping widget hides what lies outside its padding area, so nothing there can be hit.
    // Without clipping, children that reach outside their parent are still found.
    if ((isClipping() || htmlClipsChildren()) && !getPaddingRect().contains(childPos))
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyVisible())
            continue;
        // Descendants are tried before the child itself, so the deepest hit wins. A phantom child
        // is passed over as a result unless wanted, but the widgets inside it can still be hit.
        if (UIWidgetPtr found = child->recursiveGetChildByPos(childPos, wantsPhantom))
            return found;
        if (child->containsPoint(childPos) && (wantsPhantom || !child->isPhantom()))
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const
{
    if (state == Fw::InvalidState)
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        // A child without the state ends the search of its whole branch, so a descendant is found
        // only if every widget between has the state too.
        if (!child->hasState(state))
            continue;
        if (UIWidgetPtr found = child->recursiveGetChildByState(state, wantsPhantom))
            return found;
        if (wantsPhantom || !child->isPhantom())
            return child;
    }
    return nullptr;
}

UIWidgetList UIWidget::recursiveGetChildren() const
{
    UIWidgetList list;
    for (const UIWidgetPtr& child : m_children) {
        const UIWidgetList below = child->recursiveGetChildren();
        // Descendants come before their parent, with siblings in list order: for A holding A1,
        // followed by B, the result is A1, A, B.
        list.insert(list.end(), below.begin(), below.end());
        list.push_back(child);
    }
    return list;
}

UIWidgetList UIWidget::recursiveGetChildrenByPos(const Point& childPos) const
{
    UIWidgetList list;
    appendHitsBackwards(childPos, false, list);
    return list;
}

UIWidgetList UIWidget::recursiveGetChildrenByMarginPos(const Point& childPos) const
{
    UIWidgetList list;
    appendHitsBackwards(childPos, true, list);
    return list;
}

// One list for the whole walk: each child's hits below it come before the
// child itself, from the last child to the first.
void UIWidget::appendHitsBackwards(const Point& childPos, bool byMargin, UIWidgetList& list) const
{
    if ((isClipping() || htmlClipsChildren()) && !getPaddingRect().contains(childPos))
        return;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyVisible())
            continue;
        // Descends before testing the child's own area, since descendants may reach outside it.
        // The caller's list is passed along, which avoids a copy at each level.
        child->appendHitsBackwards(childPos, byMargin, list);
        if (byMargin ? child->getMarginRect().contains(childPos) : child->containsPoint(childPos))
            list.push_back(child);
    }
}

UIWidgetList UIWidget::recursiveGetChildrenByState(Fw::WidgetState state) const
{
    UIWidgetList list;
    if (state == Fw::InvalidState)
        return list;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        // Skips the whole branch, as in recursiveGetChildByState, even if widgets further down
        // have the state.
        if (!child->hasState(state))
            continue;
        const UIWidgetList below = child->recursiveGetChildrenByState(state);
        list.insert(list.end(), below.begin(), below.end());
        list.push_back(child);
    }
    return list;
}

UIWidgetList UIWidget::recursiveGetChildrenByStyleName(std::string_view styleName) const
{
    UIWidgetList list;
    for (const UIWidgetPtr& child : m_children) {
        // The child is added before its descendants and siblings go from first to last, so the
        // order is from the top down, unlike recursiveGetChildren. A child that does not match is
        // still searched below.
        if (child->m_style && child->getStyleName() == styleName)
            list.push_back(child);
        const UIWidgetList below = child->recursiveGetChildrenByStyleName(styleName);
        list.insert(list.end(), below.begin(), below.end());
    }
    return list;
}

UIWidgetPtr UIWidget::backwardsGetWidgetById(std::string_view id)
{
    // Looks among this widget's own children, then among its siblings and itself through the
    // parent, and so on upwards; the nearest level wins. The topmost widget is never returned,
    // because it is nobody's child.
    for (UIWidget* widget = this; widget; widget = widget->m_parent.get()) {
        if (UIWidgetPtr found = widget->getChildById(id))
            return found;
    }
    return nullptr;
}

void UIWidget::grabMouse()
{
    if (isDestroyed())
        return;
    g_ui.setMouseReceiver(static_self_cast<UIWidget>());
}

void UIWidget::ungrabMouse()
{
    // Only the present receiver may give the mouse back, so a late call does not take it from a
    // widget that has grabbed it since. The root widget receives it next.
    if (g_ui.getMouseReceiver().get() == this)
        g_ui.setMouseReceiver(g_ui.getRootWidget());
}

void UIWidget::grabKeyboard()
{
    if (isDestroyed())
        return;
    g_ui.setKeyboardReceiver(static_self_cast<UIWidget>());
}

void UIWidget::ungrabKeyboard()
{
    // The same rule as for the mouse: nothing happens unless this widget still holds the keyboard.
    if (g_ui.getKeyboardReceiver().get() == this)
        g_ui.setKeyboardReceiver(g_ui.getRootWidget());
}
