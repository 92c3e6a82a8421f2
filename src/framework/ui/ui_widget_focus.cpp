#include <algorithm>

#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/ui/ui_widget.h"

namespace {

bool isFocusCandidate(const UIWidgetPtr& child) { return child->isExplicitlyEnabled() && child->isFocusable() && !child->hasState(Fw::HiddenState); }

// The first candidate after the focused child (or from the start), without
// wrapping; nothing when the focused child is not in the list.
template<typename It>
UIWidgetPtr firstCandidateFrom(It begin, It end, const UIWidgetPtr& focused)
{
    It it = begin;
    if (focused) {
        it = std::find(begin, end, focused);
        if (it == end)
            return nullptr;
    }
    for (; it != end; ++it) {
        if (*it != focused && isFocusCandidate(*it))
            return *it;
    }
    return nullptr;
}

} // namespace

void UIWidget::focusChild(const UIWidgetPtr& child, Fw::FocusReason reason)
{
    if (isDestroyed() || child == m_focusedChild)
        return;
    if (child && !hasChild(child)) {
        g_logger.error("Attempt to focus an unknown child in a UIWidget");
        return;
    }

    // The handlers below may destroy this widget or either child.
    const UIWidgetPtr self = selfPtr();
    const UIWidgetPtr newFocused = child;
    const UIWidgetPtr oldFocused = m_focusedChild;
    m_focusedChild = newFocused;

    if (newFocused) {
        newFocused->setLastFocusReason(reason);
        newFocused->updateState(Fw::FocusState);
        newFocused->updateState(Fw::ActiveState);
        newFocused->onFocusChange(true, reason);
    }
    if (oldFocused) {
        oldFocused->setLastFocusReason(reason);
        oldFocused->updateState(Fw::FocusState);
        oldFocused->updateState(Fw::ActiveState);
        oldFocused->onFocusChange(false, reason);
    }
    onChildFocusChange(newFocused, oldFocused, reason);
}

// The first candidate walking from the focused child in one direction and
// round the end, that child itself left out; from the first child (or the
// last, going back) when no child has the focus. Walked in place: copying
// the list for each move made building many children quadratic.
UIWidgetPtr UIWidget::candidateAround(int step) const
{
    const size_t count = m_children.size();
    if (count == 0)
        return nullptr;
    const size_t focused = m_focusedChild ? childPosition(m_focusedChild) : SIZE_MAX;
    for (size_t k = focused == SIZE_MAX ? 0 : 1; k < count; ++k) {
        size_t i = 0;
        if (focused == SIZE_MAX)
            i = step > 0 ? k : count - 1 - k;
        else
            i = step > 0 ? (focused + k) % count : (focused + count - k) % count;
        if (isFocusCandidate(m_children[i]))
            return m_children[i];
    }
    return nullptr;
}

// Whether a child other than the focused one may take the focus.
bool UIWidget::hasOtherFocusableChild() const
{
    const bool focusedCounts = m_focusedChild && m_focusedChild->isFocusable() && hasChild(m_focusedChild);
    return m_focusableChildren > (focusedCounts ? 1u : 0u);
}

void UIWidget::focusNextChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed() || (rotate && !hasOtherFocusableChild()))
        return;
    const UIWidgetPtr toFocus = rotate ? candidateAround(1) : firstCandidateFrom(m_children.begin(), m_children.end(), m_focusedChild);
    if (toFocus && toFocus != m_focusedChild)
        focusChild(toFocus, reason);
}

void UIWidget::focusPreviousChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed() || (rotate && !hasOtherFocusableChild()))
        return;
    UIWidgetPtr toFocus;
    if (rotate)
        toFocus = candidateAround(-1);
    else
        toFocus = firstCandidateFrom(m_children.rbegin(), m_children.rend(), m_focusedChild);
    if (toFocus && toFocus != m_focusedChild)
        focusChild(toFocus, reason);
}

void UIWidget::focus()
{
    if (isDestroyed() || !isFocusable() || !m_parent)
        return;
    const UIWidgetPtr parent = m_parent;
    parent->focusChild(static_self_cast<UIWidget>(), Fw::ActiveFocusReason);
}

void UIWidget::recursiveFocus(Fw::FocusReason reason)
{
    if (isDestroyed() || !m_parent)
        return;
    const UIWidgetPtr self = selfPtr();
    const UIWidgetPtr parent = m_parent;
    if (isFocusable())
        parent->focusChild(static_self_cast<UIWidget>(), reason);
    parent->recursiveFocus(reason);
}

void UIWidget::setFocusable(bool focusable)
{
    if (focusable == isFocusable())
        return;
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    const UIWidgetPtr parent = m_parent;
    setPropertyFlag(PropFocusable, focusable, true);
    // Counted in the parent that holds the widget now: the notification ran
    // before the flag changed and may have moved it, counted as it was.
    if (m_parent && m_parent->hasChild(self) && isFocusable() == focusable)
        m_parent->m_focusableChildren += focusable ? 1 : -1;
    if (!parent)
        return;
    if (!focusable && hasState(Fw::FocusState))
        parent->focusPreviousChild(Fw::ActiveFocusReason, true);
    else if (focusable && !parent->getFocusedChild() && parent->getAutoFocusPolicy() != Fw::AutoFocusNone)
        focus();
}

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason) { callLuaField("onFocusChange", focused, reason); }

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, Fw::FocusReason reason)
{
    callLuaField("onChildFocusChange", focusedChild, unfocusedChild, reason);
}
