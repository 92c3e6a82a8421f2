/*
 * Hands input and change events to Lua and decides which widgets of a tree an event reaches. Key
 * events are delivered on the way: each propagateOnKey method offers the event to focused children
 * and runs the widget's own handler only if none consumed it. Mouse events are only gathered:
 * propagateOnMouseEvent and propagateOnMouseMove fill a list, descendants ahead of their
 * ancestors, and call no handler. onMousePress keeps m_clickTimer between presses to tell a double
 * click from two single ones.
 */
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/ui/ui_widget.h"

// The default event slots hand each event to the widget's Lua field of the
// same name. Handlers read the field's last result as a boolean: true
// consumes the event. Notifications drop what the field returns.

template<typename... T>
bool UIWidget::callHandler(std::string_view field, const T&... args)
{
    const int results = luaCallLuaField(field, args...);
    // With no results there is nothing to pop, and the event counts as not consumed.
    if (results <= 0)
        return false;
    // Index -1 is the top of the stack, so this must come before the pop. A handler returning
    // true, false leaves two results: false is read and both are popped, which keeps the stack
    // level.
    const bool consumed = g_lua.toBoolean(-1);
    g_lua.pop(results);
    return consumed;
}

void UIWidget::onLayoutUpdate() { callLuaField("onLayoutUpdate"); }

void UIWidget::onHoverChange(bool hovered) { callLuaField("onHoverChange", hovered); }

bool UIWidget::onDragEnter(const Point& mousePos) { return callHandler("onDragEnter", mousePos); }

bool UIWidget::onDragLeave(UIWidgetPtr droppedWidget, const Point& mousePos) { return callHandler("onDragLeave", droppedWidget, mousePos); }

bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved) { return callHandler("onDragMove", mousePos, mouseMoved); }

bool UIWidget::onDrop(UIWidgetPtr draggedWidget, const Point& mousePos) { return callHandler("onDrop", draggedWidget, mousePos); }

bool UIWidget::onKeyText(std::string_view keyText) { return callHandler("onKeyText", keyText); }

bool UIWidget::onKeyDown(uint8_t keyCode, int32_t keyboardModifiers) { return callHandler("onKeyDown", keyCode, keyboardModifiers); }

bool UIWidget::onKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks)
{
    return callHandler("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::onKeyUp(uint8_t keyCode, int32_t keyboardModifiers) { return callHandler("onKeyUp", keyCode, keyboardModifiers); }

bool UIWidget::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (button == Fw::MouseLeftButton) {
        constexpr int64_t DoubleClickMillis = 200;
        // A second press 150 ms after the first, or at exactly 200, is a double click; at 201 it
        // counts as a first press again.
        if (!m_clickTimer.running() || m_clickTimer.ticksElapsed() > DoubleClickMillis) {
            m_clickTimer.restart();
        } else {
            if (onDoubleClick(mousePos))
                return true;
            // A third quick press starts a new pair.
            m_clickTimer.stop();
        }
        m_lastClickPosition = mousePos;
    }
    return callHandler("onMousePress", mousePos, button);
}

bool UIWidget::onMouseRelease(const Point& mousePos, Fw::MouseButton button) { return callHandler("onMouseRelease", mousePos, button); }

bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved) { return callHandler("onMouseMove", mousePos, mouseMoved); }

bool UIWidget::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction) { return callHandler("onMouseWheel", mousePos, direction); }

bool UIWidget::onClick(const Point& mousePos)
{
    // The text is looked up only when a text click listener exists. Its handler cannot consume the
    // click, so onClick runs either way.
    if (hasEventListener(EVENT_TEXT_CLICK)) {
        const std::string text = getTextByPos(mousePos);
        if (!text.empty())
            callLuaField("onTextClick", text, mousePos);
    }
    return callHandler("onClick", mousePos);
}

bool UIWidget::onDoubleClick(const Point& mousePos) { return callHandler("onDoubleClick", mousePos); }

void UIWidget::onTextHoverChange(std::string_view text, bool hovered) { callLuaField("onTextHoverChange", text, hovered); }

void UIWidget::onTextChange(std::string_view text, std::string_view oldText) { callLuaField("onTextChange", text, oldText); }

void UIWidget::onFontChange(std::string_view font) { callLuaField("onFontChange", font); }

// A true result tells the caller to ask no further siblings. Later children are asked before
// earlier ones. checkContainsPoint can be false only for the starting widget, since the recursion
// passes true.
bool UIWidget::propagateOnMouseEvent(const Point& mousePos, UIWidgetList& widgetList, bool checkContainsPoint)
{
    // Outside its padding area a clipping widget skips the whole subtree, itself included.
    if (isClipping() && !getPaddingRect().contains(mousePos))
        return false;

    bool childStopped = false;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyEnabled() || !child->isExplicitlyVisible())
            continue;
        if (child->propagateOnMouseEvent(mousePos, widgetList, true)) {
            childStopped = true;
            break;
        }
    }
    // A child may reach outside a parent that does not clip: its answer is passed up while the
    // parent stays out of the list.
    if (checkContainsPoint && !containsPoint(mousePos))
        return childStopped;

    widgetList.push_back(selfPtr());
    // Phantom and document widgets join the list but let the search go on
    // to the siblings below them.
    if (isPhantom() || isOnHtml())
        return childStopped || isDraggable();
    return true;
}

// Unlike propagateOnMouseEvent, this visits each overlapping child that is enabled and visible,
// and ignores the results. Outside the padding area the children are skipped but the widget still
// joins the list.
bool UIWidget::propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgetList)
{
    if (getPaddingRect().contains(mousePos)) {
        for (const UIWidgetPtr& child : m_children) {
            if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->containsPoint(mousePos))
                child->propagateOnMouseMove(mousePos, mouseMoved, widgetList);
        }
    }
    widgetList.push_back(selfPtr());
    return true;
}

// Returns a copy that holds references, so the loops over it stay valid when a handler adds,
// removes or destroys children.
UIWidgetList UIWidget::keyEventChildren() const
{
    UIWidgetList children;
    for (const UIWidgetPtr& child : m_children) {
        if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->hasState(Fw::FocusState))
            children.push_back(child);
    }
    return children;
}

bool UIWidget::propagateOnKeyText(std::string_view keyText)
{
    // A child's handler may destroy this widget before its own runs.
    const UIWidgetPtr self = selfPtr();
    for (const UIWidgetPtr& child : keyEventChildren()) {
        if (child->propagateOnKeyText(keyText))
            return true;
    }
    return onKeyText(keyText);
}

bool UIWidget::propagateOnKeyDown(uint8_t keyCode, int32_t keyboardModifiers)
{
    const UIWidgetPtr self = selfPtr();
    for (const UIWidgetPtr& child : keyEventChildren()) {
        if (child->propagateOnKeyDown(keyCode, keyboardModifiers))
            return true;
    }
    return onKeyDown(keyCode, keyboardModifiers);
}

// With m_autoRepeatDelay at 500, a repeat at 300 is dropped and one at 500 passes; a tick count of
// 0 skips the test. Children are asked first and apply their own delays.
bool UIWidget::propagateOnKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks)
{
    const UIWidgetPtr self = selfPtr();
    for (const UIWidgetPtr& child : keyEventChildren()) {
        if (child->propagateOnKeyPress(keyCode, keyboardModifiers, autoRepeatTicks))
            return true;
    }
    // Repeats start only after the widget's own delay.
    if (autoRepeatTicks != 0 && autoRepeatTicks < m_autoRepeatDelay)
        return false;
    return onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::propagateOnKeyUp(uint8_t keyCode, int32_t keyboardModifiers)
{
    const UIWidgetPtr self = selfPtr();
    for (const UIWidgetPtr& child : keyEventChildren()) {
        if (child->propagateOnKeyUp(keyCode, keyboardModifiers))
            return true;
    }
    return onKeyUp(keyCode, keyboardModifiers);
}
