/*
 * Sets up and takes down the shared state around each interface test, and offers shortcuts for
 * building widgets, running Lua and counting log lines. SetUp opens Lua before the dispatcher;
 * TearDown begins with the widgets and closes Lua last. Widgets reach teardown through one static
 * list, which make and track fill.
 */
#include "ui_test_helpers.h"

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_manager.h"
#include "log_since.h"

void registerTestWidgetClass(std::string_view name) { g_lua.registerClass(name, "UIWidget"); }

void UITest::SetUp()
{
    g_lua.init();
    g_lua.registerClass("UIWidget");
    g_lua.bindClassMemberFunction<UIWidget>("getId", &UIWidget::getId);
    // A base is registered before the classes that name it: UILayout, then UIBoxLayout, then
    // UIVerticalLayout.
    g_lua.registerClass("UILayout");
    g_lua.registerClass("UIBoxLayout", "UILayout");
    g_lua.registerClass("UIVerticalLayout", "UIBoxLayout");
    g_lua.registerClass("UIAnchorLayout", "UILayout");
    g_dispatcher.init();
    // Taken last, so lines logged during setup are not counted.
    m_logMark = logMark();
}

std::vector<UIWidgetPtr> UITest::s_made;

void UITest::TearDown()
{
    for (const UIWidgetPtr& widget : s_made) {
        // A test may already have destroyed the widget itself.
        if (!widget->isDestroyed())
            widget->destroy();
    }
    s_made.clear();
    g_ui.terminate();
    // Work deferred by the destruction runs here, while Lua is still open.
    pump();
    g_lua.terminate();
}

void UITest::pump(int passes)
{
    for (int i = 0; i < passes; ++i)
        g_dispatcher.poll();
}

std::vector<std::string> UITest::logLines() const
{
    return logSince(m_logMark);
}

size_t UITest::logged(std::string_view text) const
{
    size_t count = 0;
    // A line counts once, however often it holds the text.
    for (const std::string& line : logLines())
        count += line.find(text) != std::string::npos;
    return count;
}

void UITest::run(std::string_view code) { g_lua.runBuffer(code, "=test"); }

std::string UITest::eval(std::string_view expression)
{
    // The tostring call lets numbers, booleans and nil be read back as text too.
    g_lua.evaluateExpression(std::string("tostring(") + std::string(expression) + ")");
    return g_lua.popString();
}

void UITest::setGlobal(std::string_view name, const UIWidgetPtr& widget)
{
    g_lua.pushObject(widget);
    g_lua.setGlobal(name);
}

UIWidgetPtr UITest::make(std::string_view id)
{
    auto widget = track(std::make_shared<UIWidget>());
    if (!id.empty())
        widget->setId(id);
    return widget;
}

UIWidgetPtr UITest::makeTree(size_t count, std::vector<UIWidgetPtr>& children)
{
    UIWidgetPtr parent = make("parent");
    children.clear();
    for (size_t i = 0; i < count; ++i) {
        children.push_back(make("c" + std::to_string(i + 1)));
        parent->addChild(children.back());
    }
    return parent;
}

std::string UITest::childIds(const UIWidgetPtr& parent) { return ids(parent->getChildren()); }

std::string UITest::ids(const UIWidgetList& widgets)
{
    std::string out;
    for (const UIWidgetPtr& widget : widgets) {
        if (!out.empty())
            out += ' ';
        out += widget ? widget->getId() : "null";
    }
    return out;
}
