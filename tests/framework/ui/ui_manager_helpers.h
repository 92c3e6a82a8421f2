#pragma once

#include <string>
#include <string_view>

#include "framework/platform/input_event.h"
#include "framework/stdext/point.h"
#include "ui_test_helpers.h"

// A started manager with an 800x600 root, the class function
// UIWidget.create, and a Lua recorder: hook(w, "onClick", result) makes the
// field append "id.onClick" to the calls, which calls() returns and clears.
class UIManagerTest : public UITest
{
protected:
    void SetUp() override;
    // Puts the window's mouse back where SetUp found it: a pointer left
    // over a later test's tree would hover its widgets.
    void TearDown() override;

    static UIWidgetPtr child(const UIWidgetPtr& parent, std::string_view id, const Rect& rect);
    static void hook(const UIWidgetPtr& widget, std::string_view field, std::string_view result = "false");
    static std::string calls();

    // Sends an event the way the window does: the window's mouse position
    // first, then the manager.
    static void press(const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton);
    static void release(const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton);
    static void moveTo(const Point& pos, const Point& from);
    static void wheel(const Point& pos);
    static void keyPress(Fw::Key key, int32_t ticks);
    static void setWindowMouse(const Point& pos);
    // Marks the widget as part of an HTML document; the tree only asks
    // whether it has a node.
    static void markOnHtml(const UIWidgetPtr& widget);

private:
    Point m_mouseBefore;
};
