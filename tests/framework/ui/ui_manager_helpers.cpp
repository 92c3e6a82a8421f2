/*
 * Drives the global UI manager from tests with made-up input. SetUp builds on UITest, gives Lua a
 * UIWidget.create and a recorder, then starts g_ui, sizes its root and parks the pointer at (-100,
 * -100), outside that root. The mouse helpers build an InputEvent and pass it to sendMouse, which
 * moves the window's pointer before the manager sees the event; keyPress goes to the manager
 * directly. Functions set by hook() write into the Lua global calls_, which calls() reads and
 * empties.
 */
#include "ui_manager_helpers.h"

#include "framework/html/html_node.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/platform_window.h"
#include "framework/ui/ui_manager.h"

namespace {

// Reaches the window's own setter of its last mouse position.
struct WindowMouse : PlatformWindow
{
    // Naming setMousePos through the derived struct is what gives access to it; the member pointer
    // still belongs to PlatformWindow, so it applies to g_window although that is no WindowMouse.
    static void set(const Point& pos) { (g_window.*&WindowMouse::setMousePos)(pos); }
};

void setMouse(const Point& pos) { WindowMouse::set(pos); }

} // namespace

void UIManagerTest::SetUp()
{
    UITest::SetUp();
    m_mouseBefore = g_window.getMousePosition();
    g_lua.registerClassStaticFunction("UIWidget", "create", [](LuaInterface* lua) {
        lua->pushObject(std::make_shared<UIWidget>());
        return 1;
    });
    run("calls_ = {} "
        "function hook(w, field, result) "
        "  w[field] = function(self) calls_[#calls_ + 1] = self:getId() .. '.' .. field return result end "
        "end");
    g_ui.init();
    g_ui.resize(Size(800, 600));
    setWindowMouse(Point(-100, -100));
    pump();
}

void UIManagerTest::TearDown()
{
    UITest::TearDown();
    setMouse(m_mouseBefore);
}

UIWidgetPtr UIManagerTest::child(const UIWidgetPtr& parent, std::string_view id, const Rect& rect)
{
    UIWidgetPtr widget = make(id);
    parent->addChild(widget);
    widget->setRect(rect);
    return widget;
}

void UIManagerTest::hook(const UIWidgetPtr& widget, std::string_view field, std::string_view result)
{
    setGlobal("hooked_", widget);
    // The result is pasted in as Lua source: "false" gives the boolean, while a string would need
    // its own quotes.
    run("hook(hooked_, '" + std::string(field) + "', " + std::string(result) + ")");
}

std::string UIManagerTest::calls()
{
    const std::string text = eval("table.concat(calls_, ' ')");
    // Hooked functions look calls_ up by its global name when they run, so they write into this
    // new table without being hooked again.
    run("calls_ = {}");
    return text;
}

void UIManagerTest::setWindowMouse(const Point& pos) { setMouse(pos); }

namespace {

InputEvent mouseEvent(Fw::InputEventType type, const Point& pos, Fw::MouseButton button)
{
    InputEvent event;
    event.reset(type);
    event.mousePos = pos;
    event.mouseButton = button;
    return event;
}

void sendMouse(const InputEvent& event)
{
    setMouse(event.mousePos);
    g_ui.inputEvent(event);
}

} // namespace

void UIManagerTest::press(const Point& pos, Fw::MouseButton button) { sendMouse(mouseEvent(Fw::MousePressInputEvent, pos, button)); }

void UIManagerTest::release(const Point& pos, Fw::MouseButton button) { sendMouse(mouseEvent(Fw::MouseReleaseInputEvent, pos, button)); }

void UIManagerTest::moveTo(const Point& pos, const Point& from)
{
    InputEvent event = mouseEvent(Fw::MouseMoveInputEvent, pos, Fw::MouseNoButton);
    event.mouseMoved = pos - from;
    sendMouse(event);
}

void UIManagerTest::wheel(const Point& pos)
{
    InputEvent event = mouseEvent(Fw::MouseWheelInputEvent, pos, Fw::MouseNoButton);
    event.wheelDirection = Fw::MouseWheelUp;
    sendMouse(event);
}

void UIManagerTest::keyPress(Fw::Key key, int32_t ticks)
{
    InputEvent event;
    event.reset(Fw::KeyPressInputEvent);
    event.keyCode = key;
    event.autoRepeatTicks = ticks;
    g_ui.inputEvent(event);
}

void UIManagerTest::markOnHtml(const UIWidgetPtr& widget)
{
    widget->setHtmlNode(std::make_shared<HtmlNode>());
}
