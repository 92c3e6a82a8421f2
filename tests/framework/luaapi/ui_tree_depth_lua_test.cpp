#include <string>

#include <gtest/gtest.h>

#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_widget.h"
#include "interface_lua_helpers.h"

namespace {

// Scripts can nest widgets one in another without end; the tree holds
// UIWidget::MaxTreeDepth levels, and the walks over it (the widget report,
// teardown, drawing and layout) stay within that.
class UITreeDepthLuaTest : public InterfaceLuaTest
{
protected:
    void SetUp() override
    {
        InterfaceLuaTest::SetUp();
        // top hangs on the root; chain(parent, n) nests up to n widgets under
        // parent, each a child of the one before, and gives the last it
        // placed and how many it placed.
        run("top = UIWidget.create() top:setId('top') g_ui.getRootWidget():addChild(top) "
            "function chain(parent, n, prefix) "
            "  local w, placed = parent, 0 "
            "  for i = 1, n do "
            "    local c = UIWidget.create() c:setId((prefix or 'c') .. i) c:setSize({width = 10, height = 10}) w:addChild(c) "
            "    if c:getParent() ~= w then c:destroy() break end "
            "    w, placed = c, placed + 1 "
            "  end "
            "  return w, placed "
            "end");
    }
    void TearDown() override
    {
        run("if not top:isDestroyed() then top:destroy() end top = nil deepest = nil");
        InterfaceLuaTest::TearDown();
    }
};

TEST_F(UITreeDepthLuaTest, AChainAsDeepAsAScriptAsksStopsAtTheTreesDepth)
{
    // The root and top take two levels.
    run("deepest, placed = chain(top, 50000)");
    EXPECT_EQ(eval("placed"), std::to_string(UIWidget::MaxTreeDepth - 2));
    EXPECT_EQ(logged("attempt to add a widget into a UIWidget deeper than 1024 levels ('c1023' into 'c1022')"), 1u);
    EXPECT_EQ(eval("deepest:getId()"), "c1022");

    // The whole tree reads, draws and goes: each walk of it holds.
    const std::string report = eval("g_stats.getWidgetsInfo(2000, true)");
    EXPECT_NE(report.find("Widgets: "), std::string::npos);
    run("top:setSize({width = 300, height = 300}) deepest:addAnchor(1, 'parent', 1)");
    pump();
    EXPECT_EQ(eval("tostring(top:recursiveGetChildById('c1022') == deepest)"), "true");
    run("top:destroy()");
    EXPECT_EQ(eval("tostring(deepest:isDestroyed()) .. ' ' .. tostring(deepest:getParent())"), "true nil");
}

TEST_F(UITreeDepthLuaTest, ATreeTooDeepForItsNewPlaceStaysWhereItWas)
{
    run("deep = chain(top, 1000) other = UIWidget.create() other:setId('other') g_ui.getRootWidget():addChild(other) "
        "sub = UIWidget.create() sub:setId('sub') other:addChild(sub) subDeepest = chain(sub, 30, 's')");
    // Under deep, sub's 31 levels would make the tree 1,033 deep.
    run("deep:addChild(sub)");
    EXPECT_EQ(logged("attempt to add a widget into a UIWidget deeper than 1024 levels ('sub' into 'c1000')"), 1u);
    run("deep:insertChild(1, sub)");
    EXPECT_EQ(logged("attempt to insert a widget into a UIWidget deeper than 1024 levels ('sub' into 'c1000')"), 1u);
    run("sub:setParent(deep)");
    EXPECT_EQ(eval("sub:getParent():getId() .. ' ' .. other:getChildCount() .. ' ' .. deep:getChildCount()"), "other 1 0");
    // Higher up the same subtree fits.
    run("deep:getParent():getParent():getParent():getParent():getParent():getParent():getParent():getParent():getParent():getParent():addChild(sub)");
    EXPECT_EQ(eval("sub:getParent():getId() .. ' ' .. other:getChildCount()"), "c990 0");
    run("other:destroy()");
}

TEST_F(UITreeDepthLuaTest, MarkupUnderTheDeepestWidgetIsRefusedWithOneLine)
{
    run("deepest = chain(top, 1022)");
    ASSERT_EQ(eval("deepest:getId()"), "c1022");
    EXPECT_EQ(eval("tostring(g_ui.loadUIFromString('UIWidget\\n  id: late\\n  UIWidget\\n', deepest))"), "nil");
    EXPECT_EQ(logged("Failed to load UI from string: widgets nested more than 1024 levels deep at 'UIWidget'"), 1u);
    EXPECT_EQ(logged("deeper than 1024 levels"), 0u);
    EXPECT_EQ(eval("deepest:getChildCount()"), "0");
    // One level up there is room for the widget, not for its child.
    EXPECT_EQ(eval("tostring(g_ui.loadUIFromString('UIWidget\\n  id: late\\n  UIWidget\\n', deepest:getParent()))"), "nil");
    EXPECT_EQ(logged("Failed to load UI from string: widgets nested more than 1024 levels deep at 'UIWidget'"), 2u);
    EXPECT_EQ(eval("deepest:getParent():getChildCount()"), "1");
    EXPECT_NE(eval("tostring(g_ui.loadUIFromString('UIWidget\\n  id: late\\n', deepest:getParent()))"), "nil");
}

} // namespace
