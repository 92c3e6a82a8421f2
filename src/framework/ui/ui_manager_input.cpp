/*
 * Turns platform events into widget calls and keeps hover, press and drag state in step with the
 * mouse. Keys go to the keyboard receiver, mouse buttons and moves to the mouse receiver, the
 * wheel to the root. A press chooses the pressed widget, enough movement offers it as the dragged
 * one, and a release ends the drag or delivers release and click. Handlers report whether they
 * took an event, which ends the walk over the remaining widgets. Hover is recomputed from the
 * window's mouse position, at once on a move and deferred after visibility changes.
 */
#include <algorithm>
#include <cmath>

#include "framework/core/event_dispatcher.h"
#include "framework/platform/platform_window.h"
#include "framework/ui/ui_manager.h"

// Routing of input into the tree, and the pressed, dragging and hovered
// widgets it keeps. Widget lists are built afresh for every event and hold
// shared pointers, so a handler that destroys widgets cannot invalidate
// the list being walked.

namespace {

bool contains(const UIWidgetList& list, const UIWidgetPtr& widget) { return std::find(list.begin(), list.end(), widget) != list.end(); }

} // namespace

void UIManager::inputEvent(const InputEvent& event)
{
    // Only the root is tested here; the receivers are used unchecked below, so both must be set
    // whenever a root exists.
    if (!m_rootWidget)
        return;
    // A handler may destroy any widget, a receiver or the root included: the
    // widget an event is routed to is held until the routing returns.
    switch (event.type) {
        case Fw::KeyTextInputEvent: {
            const UIWidgetPtr receiver = m_keyboardReceiver;
            receiver->propagateOnKeyText(event.keyText);
            break;
        }
        case Fw::KeyDownInputEvent: {
            const UIWidgetPtr receiver = m_keyboardReceiver;
            receiver->propagateOnKeyDown(event.keyCode, static_cast<int32_t>(event.keyboardModifiers));
            break;
        }
        case Fw::KeyPressInputEvent: {
            const UIWidgetPtr receiver = m_keyboardReceiver;
            receiver->propagateOnKeyPress(event.keyCode, static_cast<int32_t>(event.keyboardModifiers), event.autoRepeatTicks);
            break;
        }
        case Fw::KeyUpInputEvent: {
            const UIWidgetPtr receiver = m_keyboardReceiver;
            receiver->propagateOnKeyUp(event.keyCode, static_cast<int32_t>(event.keyboardModifiers));
            break;
        }
        case Fw::MousePressInputEvent:
            onMousePressEvent(event);
            break;
        case Fw::MouseReleaseInputEvent:
            onMouseReleaseEvent(event);
            break;
        case Fw::MouseMoveInputEvent:
            onMouseMoveEvent(event);
            break;
        case Fw::MouseWheelInputEvent: {
            // The wheel starts at the root, so it reaches widgets outside a
            // widget that grabbed the mouse.
            const UIWidgetPtr root = m_rootWidget;
            UIWidgetList widgets;
            root->propagateOnMouseEvent(event.mousePos, widgets, false);
            for (const UIWidgetPtr& widget : widgets) {
                if (widget->onMouseWheel(event.mousePos, event.wheelDirection))
                    break;
            }
            break;
        }
        default:
            break;
    }
}

// The pressed widget is settled before the press handlers run, so a handler that asks the manager
// for it gets the new one.
void UIManager::onMousePressEvent(const InputEvent& event)
{
    // The receiver may be released by a handler below.
    const UIWidgetPtr receiver = m_mouseReceiver;
    UIWidgetList widgets;
    receiver->propagateOnMouseEvent(event.mousePos, widgets, false);

    // Other buttons leave the pressed widget alone and go straight to the handlers, as does a left
    // press on a hidden receiver.
    if (event.mouseButton == Fw::MouseLeftButton && !receiver->hasState(Fw::HiddenState)) {
        const UIWidgetPtr candidate = receiver->recursiveGetChildByPos(event.mousePos, false);
        if (!candidate) {
            updatePressedWidget(nullptr, event.mousePos);
        } else if (candidate->hasState(Fw::DisabledState)) {
            // A disabled widget cannot become pressed. The empty list clears the chain and the
            // single pressed widget together.
            if (candidate->isOnHtml())
                updatePressedWidgets({}, event.mousePos);
            else
                updatePressedWidget(nullptr, event.mousePos);
        } else if (candidate->isOnHtml()) {
            updatePressedWidgets(widgets, event.mousePos);
        } else {
            updatePressedWidget(candidate, event.mousePos);
        }
    }

    // Focus is offered before the press handler of the same widget. With A, B, C in the list and B
    // taking the press, A and B are offered focus and C gets neither call.
    for (const UIWidgetPtr& widget : widgets) {
        widget->recursiveFocus(Fw::MouseFocusReason);
        if (widget->onMousePress(event.mousePos, event.mouseButton))
            break;
    }
}

// Works in a fixed order: end the drag, deliver the release, then clear the pressed widget, which
// is where the click fires. An accepted end of drag suppresses both release and click, but the
// pressed widget is still cleared.
void UIManager::onMouseReleaseEvent(const InputEvent& event)
{
    const bool leftButton = event.mouseButton == Fw::MouseLeftButton;
    bool fireClicks = true;
    // The button is tested before the call, so releasing another button does not end a drag. When
    // the dragged widget does not accept the end, the release goes on as an ordinary one.
    if (m_draggingWidget && leftButton && updateDraggingWidget(nullptr, event.mousePos))
        fireClicks = false;

    if (fireClicks) {
        const UIWidgetPtr receiver = m_mouseReceiver;
        UIWidgetList widgets;
        receiver->propagateOnMouseEvent(event.mousePos, widgets, false);
        // The pressed widget hears of the release first, even when the mouse has left it. It is
        // taken out of its old place so that it is not called twice: A, P, B becomes P, A, B.
        if (const UIWidgetPtr pressed = m_pressedWidget) {
            if (const auto it = std::find(widgets.begin(), widgets.end(), pressed); it != widgets.end())
                widgets.erase(it);
            widgets.push_front(pressed);
        }
        for (const UIWidgetPtr& widget : widgets) {
            if (widget->onMouseRelease(event.mousePos, event.mouseButton))
                break;
        }
    }

    // The member is read again because a release handler may have changed or cleared it.
    if (m_pressedWidget && leftButton) {
        if (m_pressedWidget->isOnHtml())
            updatePressedWidgets({}, event.mousePos, fireClicks);
        else
            updatePressedWidget(nullptr, event.mousePos, fireClicks);
    }
}

void UIManager::onMouseMoveEvent(const InputEvent& event)
{
    // Once the pressed widget is the dragged one this is skipped, so a running drag is not started
    // again by each move.
    if (const UIWidgetPtr pressed = m_pressedWidget; pressed && pressed->isDraggable() && m_draggingWidget != pressed) {
        // Measured from the click and not from the previous move, so slow movement adds up. An
        // offset of (3, 2) gives about 3.6 and starts nothing; (0, 4) gives 4 and does. A refused
        // drag is offered again on the next move that far out.
        const Point delta = pressed->getLastClickPosition() - event.mousePos;
        const double distance = std::sqrt(static_cast<double>(delta.x) * delta.x + static_cast<double>(delta.y) * delta.y);
        if (distance >= 4.0)
            updateDraggingWidget(pressed, event.mousePos - event.mouseMoved);
    }

    // Hover is brought up to date before any move handler runs, and the widget before the text,
    // since the text is looked up in the hovered widget.
    updateHoveredWidget(true);
    updateHoveredText(true);

    // The dragged widget has first claim on the move, then the pressed one, then those the
    // receiver collects; each passes it on by returning false.
    if (const UIWidgetPtr dragging = m_draggingWidget; dragging && dragging->onDragMove(event.mousePos, event.mouseMoved))
        return;
    if (const UIWidgetPtr pressed = m_pressedWidget; pressed && pressed->onMouseMove(event.mousePos, event.mouseMoved))
        return;

    const UIWidgetPtr receiver = m_mouseReceiver;
    UIWidgetList widgets;
    receiver->propagateOnMouseMove(event.mousePos, event.mouseMoved, widgets);
    for (const UIWidgetPtr& widget : widgets) {
        if (widget->onMouseMove(event.mousePos, event.mouseMoved))
            break;
    }
}

// The member is replaced before the click fires, so a click handler already sees the new pressed
// widget. A release outside the old widget gives no click, yet its state is still updated.
void UIManager::updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos, bool fireClicks)
{
    const UIWidgetPtr oldPressedWidget = m_pressedWidget;
    m_pressedWidget = newPressedWidget;
    if (fireClicks && oldPressedWidget && !oldPressedWidget->hasState(Fw::DisabledState) && oldPressedWidget->containsPoint(clickedPos))
        oldPressedWidget->onClick(clickedPos);
    if (newPressedWidget)
        newPressedWidget->updateState(Fw::PressedState);
    if (oldPressedWidget)
        oldPressedWidget->updateState(Fw::PressedState);
}

void UIManager::updatePressedWidgets(const UIWidgetList& newPressedWidgets, const Point& clickedPos, bool fireClicks)
{
    const UIWidgetList oldPressedWidgets = std::move(m_pressedWidgets);
    m_pressedWidgets = newPressedWidgets;
    // The front of the chain stands for the whole of it wherever a single pressed widget is asked
    // for.
    m_pressedWidget = newPressedWidgets.empty() ? nullptr : newPressedWidgets.front();

    for (const UIWidgetPtr& widget : newPressedWidgets) {
        if (!widget->hasState(Fw::DisabledState))
            widget->updateState(Fw::PressedState, true);
    }
    // Outermost first, as the clicks of a document bubble.
    for (auto it = oldPressedWidgets.rbegin(); it != oldPressedWidgets.rend(); ++it) {
        const UIWidgetPtr& widget = *it;
        // Each widget is tested by itself: for a chain of inner and outer, a release beside inner
        // but within outer clicks only outer, and both lose the pressed state.
        if (fireClicks && !widget->hasState(Fw::DisabledState) && widget->containsPoint(clickedPos))
            widget->onClick(clickedPos);
        widget->updateState(Fw::PressedState, false);
    }
}

// Serves to start a drag, to end one with a drop, and to cancel one. The manager has no dragged
// widget while the drop, leave and enter handlers run. With neither an old nor a new widget the
// result is false.
bool UIManager::updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos)
{
    bool accepted = false;
    const UIWidgetPtr oldDraggingWidget = m_draggingWidget;
    m_draggingWidget.reset();
    if (oldDraggingWidget) {
        UIWidgetPtr droppedWidget;
        if (!clickedPos.isNull() && m_rootWidget) {
            for (const UIWidgetPtr& widget : m_rootWidget->recursiveGetChildrenByPos(clickedPos)) {
                if (widget->onDrop(oldDraggingWidget, clickedPos)) {
                    droppedWidget = widget;
                    break;
                }
            }
        }
        // The dragged widget itself decides whether the end is accepted; it is given null when no
        // widget took the drop.
        accepted = oldDraggingWidget->onDragLeave(droppedWidget, clickedPos);
        oldDraggingWidget->updateState(Fw::DraggingState);
    }
    // A widget destroyed by one of the handlers above, or by its own, was
    // forgotten by the manager already and must not become the dragged one.
    if (draggingWidget && !draggingWidget->isDestroyed() && draggingWidget->onDragEnter(clickedPos) && !draggingWidget->isDestroyed()) {
        m_draggingWidget = draggingWidget;
        draggingWidget->updateState(Fw::DraggingState);
        accepted = true;
    }
    return accepted;
}

void UIManager::updateHoveredWidget(bool now)
{
    // The flag folds repeated requests into one queued event. An immediate recomputation clears
    // the flag but does not withdraw that event, which then just recomputes once more.
    if (!m_hoverUpdatePending && !now) {
        m_hoverUpdatePending = true;
        g_dispatcher.deferEvent([this] { recomputeHoveredWidget(); });
        return;
    }
    if (now)
        recomputeHoveredWidget();
}

void UIManager::recomputeHoveredWidget()
{
    if (!m_rootWidget)
        return;
    m_hoverUpdatePending = false;

    // Read from the window because a deferred run has no event to take a position from.
    const Point mousePos = g_window.getMousePosition();
    UIWidgetPtr candidate = m_rootWidget->recursiveGetChildByPos(mousePos, false);

    // A document hovers the whole chain under the mouse. Leaving documents
    // clears the old chain too, or its widgets would keep their hover.
    UIWidgetList newChain;
    if (candidate && candidate->isOnHtml())
        m_mouseReceiver->propagateOnMouseEvent(mousePos, newChain, false);
    if (!newChain.empty() || !m_hoveredWidgets.empty()) {
        // Only the differences are notified: going from c, b, a to d, b, a, widget c loses its
        // hover and d gains it, while b and a hear nothing.
        const UIWidgetList oldChain = std::move(m_hoveredWidgets);
        m_hoveredWidgets = newChain;
        for (auto it = oldChain.rbegin(); it != oldChain.rend(); ++it) {
            if (!contains(newChain, *it)) {
                (*it)->updateState(Fw::HoverState, false);
                (*it)->onHoverChange(false);
            }
        }
        for (const UIWidgetPtr& widget : newChain) {
            if (!widget->hasState(Fw::DisabledState) && !contains(oldChain, widget)) {
                widget->updateState(Fw::HoverState, true);
                widget->onHoverChange(true);
            }
        }
    }

    // Dropped only after the chain was handled, so the enabled ancestors of a disabled document
    // widget can still be hovered.
    if (candidate && candidate->hasState(Fw::DisabledState))
        candidate.reset();
    if (candidate == m_hoveredWidget)
        return;

    const UIWidgetPtr oldHovered = m_hoveredWidget;
    m_hoveredWidget = candidate;
    if (oldHovered) {
        oldHovered->updateState(Fw::HoverState, false);
        oldHovered->onHoverChange(false);
        // A widget that loses the hover is also told that its text was left. The stored text is
        // emptied first, so the handler finds none in the manager.
        if (oldHovered->hasEventListener(EVENT_TEXT_HOVER) && !m_hoveredText.empty()) {
            const std::string text = std::exchange(m_hoveredText, std::string());
            oldHovered->onTextHoverChange(text, false);
        }
    }
    if (candidate) {
        candidate->updateState(Fw::HoverState, true);
        candidate->onHoverChange(true);
    }
}

void UIManager::updateHoveredText(bool now)
{
    if (!m_hoveredWidget)
        return;
    if (!now) {
        if (m_hoverTextUpdatePending)
            return;
        m_hoverTextUpdatePending = true;
        // The root is tested when the event runs, as it may be gone by then.
        g_dispatcher.deferEvent([this] {
            if (m_rootWidget)
                recomputeHoveredText();
        });
        return;
    }
    if (m_rootWidget)
        recomputeHoveredText();
}

// Reports a change of text within the hovered widget as a leave and an enter: from "north" to
// "south" it gets "north" with false, then "south" with true. An empty text on either side drops
// that call, and an unchanged text makes none.
void UIManager::recomputeHoveredText()
{
    m_hoverTextUpdatePending = false;
    const UIWidgetPtr hovered = m_hoveredWidget;
    if (!hovered || !hovered->hasEventListener(EVENT_TEXT_HOVER))
        return;
    std::string text = hovered->getTextByPos(g_window.getMousePosition());
    if (text == m_hoveredText)
        return;
    const std::string oldText = std::exchange(m_hoveredText, std::move(text));
    if (!oldText.empty())
        hovered->onTextHoverChange(oldText, false);
    if (!m_hoveredText.empty())
        hovered->onTextHoverChange(m_hoveredText, true);
}

// Only a change under the mouse can alter what is hovered, so others cost one position test. The
// updates are deferred, so showing or hiding many widgets together does not recompute for each.
void UIManager::onWidgetVisibilityChange(const UIWidgetPtr& widget)
{
    if (widget && widget->containsPoint(g_window.getMousePosition())) {
        updateHoveredWidget();
        updateHoveredText();
    }
}
