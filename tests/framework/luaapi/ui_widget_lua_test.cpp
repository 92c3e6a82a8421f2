/*
 * Runs small scripts against the Lua entries of UIWidget and checks what they return, log and do
 * to the widget tree, in some tests also on the C++ object that the script shares. Widgets stay in
 * Lua globals from one run() to the next, so the scripts within a test depend on their order. Many
 * cases are tables of rows: some build fresh widgets for each row, others let a row start from
 * what the one before it left. Where a refusal must be logged, the lines are counted before and
 * after the call, so earlier output does not matter.
 */
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_widget.h"
#include "interface_lua_helpers.h"

// Lua class names come from the type name: outside any namespace.
// A widget class with its own shader members, as the game widgets have.
class ShaderSpyWidget : public UIWidget
{
public:
    // Only records the name, so lastShader tells whether this override ran or the base member did.
    // The name is copied because a view does not keep the characters it points to alive.
    void setShader(std::string_view name) override { lastShader = std::string(name); }
    bool hasShader() const override { return !lastShader.empty(); }
    std::string lastShader;
};

namespace {

using UIWidgetLuaTest = InterfaceLuaTest;

TEST_F(UIWidgetLuaTest, TheClassHoldsItsFactoryAndEveryMember)
{
    // Counts the functions in the class table whose names do not begin with "__". The expected
    // number has to follow whenever a member is bound or removed.
    EXPECT_EQ(eval("(function() local n = 0 for k, v in pairs(UIWidget) do if type(v) == 'function' and k:sub(1, 2) ~= '__' then n = n + 1 end end return n end)()"),
              "346");
    // Two calls, stray arguments: two new widgets without a parent.
    run("a = UIWidget.create(1, 'x') b = UIWidget:create()");
    // The chain yields the class name only if the comparisons before it hold, so one string checks
    // them all. The colon call passes the class table itself as a stray argument.
    EXPECT_EQ(eval("a ~= b and a:getParent() == nil and b:getParent() == nil and a:getClassName()"), "UIWidget");
    run("a:destroy() b:destroy()");
}

TEST_F(UIWidgetLuaTest, SettersReadBackThroughTheirPairedGetters)
{
    run("w = UIWidget.create() w:setWidgetId('first') id1 = w:getId() w:setId('second') id2 = w:getId()");
    EXPECT_EQ(eval("id1 .. ' ' .. id2"), "first second");

    run("w:setEnabled(false) w:setVisible(false)");
    EXPECT_EQ(eval("tostring(w:isExplicitlyEnabled()) .. ' ' .. tostring(w:isExplicitlyVisible())"), "false false");

    // The first block defines the style that setStyle and getStyle then find by name.
    run("g_ui.loadUIFromString('Probe < UIWidget\\n  width: 7\\n\\nProbe\\n  id: p\\n', nil)");
    run("w:setStyle('Probe')");
    EXPECT_EQ(eval("w:getStyleName()"), "Probe");
    EXPECT_EQ(eval("w:getWidth()"), "7");
    run("node = g_ui.getStyle('Probe') w2 = UIWidget.create() w2:setStyleFromNode(node)");
    // The node is read again after its use, which shows that setStyleFromNode leaves the width in
    // the caller's table.
    EXPECT_EQ(eval("w2:getWidth() .. ' ' .. w2:getStyle().width .. ' ' .. node.width"), "7 7 7");

    run("w:setBorderWidthTop(3) w:setBorderColorLeft('#ff0000') w:setMarginHorizontal(4) w:setPaddingVertical(5) w:rotate(30) w:rotate(10)");
    // The left and right margins are joined without a space, so 4 and 4 read as "44". The rotation
    // is 10 and not 40: rotate sets the angle and does not add to it.
    EXPECT_EQ(eval("w:getBorderTopWidth() .. ' ' .. w:getBorderLeftColor().r .. ' ' .. w:getMarginLeft() .. w:getMarginRight() .. ' ' .. w:getPaddingTop() .. ' ' .. w:getRotation()"),
              "3 255 44 5 10");
    run("w:destroy() w2:destroy()");
}

// Numbers cross at the widths of the members: the delay is 32-bit, the
// removal index signed, the draw orders a byte.
TEST_F(UIWidgetLuaTest, NumbersKeepTheirMembersWidths)
{
    // Made in C++ so that the draw order can be read from the widget itself further down.
    const auto widget = std::make_shared<UIWidget>();
    g_lua.pushObject(widget);
    g_lua.setGlobal("w");
    // 70000 does not fit in 16 bits; a parameter that narrow would read back as 70000 - 65536 =
    // 4464.
    run("w:setAutoRepeatDelay(70000)");
    EXPECT_EQ(eval("w:getAutoRepeatDelay()"), "70000");

    run("for i = 1, 3 do local c = UIWidget.create() c:setId('c' .. i) w:addChild(c) end");
    // A Lua expression that gives the ids of the children in order, evaluated anew after each
    // removal.
    const std::string ids = "(function() local t = {} for _, c in ipairs(w:getChildren()) do t[#t + 1] = c:getId() end return table.concat(t, ' ') end)()";
    // Indexes count from 1; a negative one counts back from the last child.
    const struct
    {
        const char* index;
        const char* left;
    } removals[] = {
        {"0", "c1 c2 c3"}, {"4", "c1 c2 c3"}, {"-4", "c1 c2 c3"}, {"-1", "c1 c2"}, {"-2", "c2"}, {"2", "c2"}, {"-2", "c2"}, {"1", ""},
    };
    // The rows share one widget that starts with three children. 0, 4 and -4 fall outside and
    // remove nothing; -1 takes c3, then -2 takes c1, the first of the two left. With c2 alone, 2
    // and -2 are out of range, and 1 empties the widget.
    for (const auto& row : removals) {
        run(std::string("w:removeChildByIndex(") + row.index + ")");
        EXPECT_EQ(eval(ids), row.left) << row.index;
    }
    run("for i = 1, 3 do local c = UIWidget.create() c:setId('c' .. i) w:addChild(c) end");
    run("w:removeChildByIndex(2)");
    EXPECT_EQ(eval(ids), "c1 c3");
    EXPECT_EQ(eval("w:getChildCount()"), "2");

    // A byte: 260 arrives as 4, -1 as 255 and is stored as 4.
    for (const auto& [value, stored] : {std::pair{"260", 4}, std::pair{"-1", 4}, std::pair{"258", 2}}) {
        run(std::string("w:setTextDrawOrder(") + value + ")");
        // Read from the C++ member. 258 wraps to 258 - 256 = 2, which is kept as it is, while 255
        // is brought down to 4.
        EXPECT_EQ(widget->getTextDrawOrder(), stored) << value;
    }
    run("w:destroy() w = nil");
}

// A widget goes into neither itself nor a widget below it, by any call; the
// refused call logs it and changes nothing.
TEST_F(UIWidgetLuaTest, TheTreeRefusesCycles)
{
    // Takes the widget as an argument, so one expression can list each level of the tree.
    const std::string ids = "(function(w) local t = {} for _, c in ipairs(w:getChildren()) do t[#t + 1] = c:getId() end return table.concat(t, ' ') end)";
    // The rows try a widget under itself and under a descendant, by each of the three calls.
    // setParent is expected to log the wording of addChild.
    const struct
    {
        const char* call;
        const char* warning;
    } rows[] = {
        {"top:addChild(top)", "attempt to add a widget into itself or into one of its descendants"},
        {"low:addChild(top)", "attempt to add a widget into itself or into one of its descendants"},
        {"mid:addChild(mid)", "attempt to add a widget into itself or into one of its descendants"},
        {"low:insertChild(1, mid)", "attempt to insert a widget into itself or into one of its descendants"},
        {"mid:insertChild(-1, top)", "attempt to insert a widget into itself or into one of its descendants"},
        {"top:setParent(low)", "attempt to add a widget into itself or into one of its descendants"},
        {"mid:setParent(mid)", "attempt to add a widget into itself or into one of its descendants"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        // A fresh chain of top, mid and low for each row, so a row that did damage the tree cannot
        // affect the next one.
        run("top = UIWidget.create() top:setId('top') mid = UIWidget.create() mid:setId('mid') low = UIWidget.create() low:setId('low') "
            "top:addChild(mid) mid:addChild(low)");
        // Several rows expect the same line, so only the increase counts.
        const size_t before = logged(row.warning);
        run(row.call);
        EXPECT_EQ(logged(row.warning), before + 1);
        // Lists the children of top, mid and low in turn; nothing follows the last slash because
        // low has none. The parents are checked separately, since a half-done move could change
        // one side of the link and not the other.
        EXPECT_EQ(eval(ids + "(top) .. '/' .. " + ids + "(mid) .. '/' .. " + ids + "(low)"), "mid/low/");
        EXPECT_EQ(eval("tostring(top:getParent() == nil) .. ' ' .. mid:getParent():getId() .. ' ' .. low:getParent():getId()"), "true top mid");
        // The tree still settles: a state change walks it to the end.
        run("top:setEnabled(false) top:setEnabled(true)");
        run("top:destroy() top = nil mid = nil low = nil");
    }

    // A move below a sibling is no cycle.
    run("top = UIWidget.create() a = UIWidget.create() a:setId('a') b = UIWidget.create() b:setId('b') top:addChild(a) top:addChild(b) b:setParent(a)");
    EXPECT_EQ(eval(ids + "(top) .. '/' .. " + ids + "(a)"), "a/b");
    run("top:destroy() top = nil a = nil b = nil");
}

// html() on a widget that is no part of a page empties it and builds nothing;
// remove() there finds nothing to remove.
TEST_F(UIWidgetLuaTest, MarkupCallsOnAPlainWidget)
{
    // kept holds on to the first child, so the test can ask that child whether it was destroyed
    // and not just detached.
    run("w = UIWidget.create() for i = 1, 2 do local c = UIWidget.create() w:addChild(c) end kept = w:getChildren()[1]");
    EXPECT_EQ(eval("tostring(w:html('<div>x</div>'))"), "nil");
    EXPECT_EQ(eval("w:getChildCount() .. ' ' .. tostring(kept:isDestroyed())"), "0 true");
    EXPECT_EQ(eval("w:remove('div')"), "0");
    run("w:destroy() w = nil kept = nil");
}

// Values a script can pass that a widget cannot hold: refused or held.
TEST_F(UIWidgetLuaTest, HostileNumbersAreRefusedOrHeld)
{
    run("w = UIWidget.create() w:setOpacity(0.5)");
    const size_t before = logged("opacity is not a number");
    // 0/0 is NaN, which compares false with every bound and so needs a refusal of its own; the old
    // 0.5 stays.
    run("w:setOpacity(0/0)");
    EXPECT_EQ(logged("opacity is not a number"), before + 1);
    EXPECT_EQ(eval("w:getOpacity()"), "0.5");
    // Infinities and numbers outside 0 to 1 are clamped to the nearer end, not refused.
    for (const auto& [value, stored] : {std::pair{"1/0", "1"}, std::pair{"-1/0", "0"}, std::pair{"2", "1"}, std::pair{"-3", "0"}}) {
        run(std::string("w:setOpacity(") + value + ")");
        EXPECT_EQ(eval("w:getOpacity()"), stored) << value;
    }
    run("w:destroy() w = nil");

    // Cells far past the end of int: every cell keeps its size and its
    // corner is held at the widest geometry, in the order of the grid.
    run("grid = g_ui.loadUIFromString('UIWidget\\n  id: grid\\n  size: 100 100\\n  layout:\\n    type: grid\\n"
        "    cell-size: 1073741823 1073741823\\n    cell-spacing: 255\\n    num-columns: 255\\n', nil)");
    ASSERT_EQ(eval("tostring(grid ~= nil)"), "true");
    // With 255 columns, 257 children fill one row and put two in the next, so the cells checked
    // below include the start of a second row.
    run("for i = 1, 257 do grid:addChild(UIWidget.create()) end");
    pump(8);
    const std::string max = std::to_string(UIWidget::MaxGeometry);
    const struct
    {
        int child;
        std::string rect;
    } cells[] = {
        {1, "0 0 " + max + " " + max},
        {2, max + " 0 " + max + " " + max},
        {255, max + " 0 " + max + " " + max},
        {256, "0 " + max + " " + max + " " + max},
        {257, max + " " + max + " " + max + " " + max},
    };
    // Column 2 would start at 1073741823 + 255 and column 255 at 254 times that sum, about 2.7e11,
    // far past a 32-bit int. Both are held at max and therefore coincide. Children 256 and 257
    // show the same one row down, where the top edge is held too.
    for (const auto& cell : cells)
        EXPECT_EQ(eval("recttostring(grid:getChildren()[" + std::to_string(cell.child) + "]:getRect())"), cell.rect) << cell.child;
    run("grid:destroy() grid = nil");
}

TEST_F(UIWidgetLuaTest, ConditionalDisplayComesBackToTheTypeBeforeTheFirstFalse)
{
    // Each row starts from display type 4. The first false stores that type and hides the widget
    // with 0; a second false must not store the 0 in its place, or the third row would come back
    // hidden. A true without a false before it changes nothing.
    const struct { const char* calls; const char* display; } rows[] = {
        {"w:setConditionIf(false)", "0 false"},
        {"w:setConditionIf(false) w:setConditionIf(true)", "4 true"},
        {"w:setConditionIf(false) w:setConditionIf(false) w:setConditionIf(true)", "4 true"},
        {"w:setConditionIf(true)", "4 true"},
    };
    for (const auto& row : rows) {
        run("w = UIWidget.create() w:setDisplay(4) " + std::string(row.calls));
        EXPECT_EQ(eval("w:getDisplay() .. ' ' .. tostring(w:isVisible())"), row.display) << row.calls;
        run("w:destroy()");
    }
}

TEST_F(UIWidgetLuaTest, NilAndForeignObjectsGetTheDefaultResultAndANumberIsACastError)
{
    // Each kind of result has its own default, down to -1 -1 for a size and an empty table for the
    // children. A missing argument counts as nil, and the last row passes a layout, an object of
    // another class, which is treated the same way.
    const struct { const char* call; const char* result; } rows[] = {
        {"UIWidget.containsPoint(nil, {x = 1, y = 1})", "false"},
        {"UIWidget.getChildCount()", "0"},
        {"UIWidget.getId(nil)", ""},
        {"recttostring(UIWidget.getRect(nil))", "0 0 0 0"},
        {"colortostring(UIWidget.getColor(nil))", "#ffffffff"},
        {"pointtostring(UIWidget.getPosition(nil))", "0 0"},
        {"sizetostring(UIWidget.getSize(nil))", "-1 -1"},
        {"UIWidget.getParent(nil)", "nil"},
        {"#UIWidget.getChildren(nil)", "0"},
        {"UIWidget.getOpacity(nil)", "0"},
        {"UIWidget.getId(UILayout and UIVerticalLayout.create(nil))", ""},
    };
    for (const auto& row : rows) {
        const size_t before = logged("Lua warning: member function call skipped because the passed object is nil");
        EXPECT_EQ(eval(row.call), row.result) << row.call;
        EXPECT_EQ(logged("Lua warning: member function call skipped because the passed object is nil"), before + 1) << row.call;
    }
    // These are no objects at all, so the call raises an error naming the wanted type instead of
    // being skipped with a warning.
    for (const char* self : {"5", "'w'", "{}"})
        EXPECT_NE(errorOf(std::string("UIWidget.getId, ") + self).find("std::shared_ptr<UIWidget>"), std::string::npos) << self;
    // Here the widget is right and its argument is wrong, which raises an error as well.
    EXPECT_NE(errorOf("UIWidget.setOpacity, UIWidget.create(), {}").find("attempt to cast a 'table' lua value"), std::string::npos);
}

TEST_F(UIWidgetLuaTest, ADerivedClassRunsItsOwnShaderMembersThroughTheBaseEntries)
{
    // The new class inherits the entries of UIWidget and adds none, so setShader called from Lua
    // is the base entry and reaches the override only through the virtual call.
    g_lua.registerClass("ShaderSpyWidget", "UIWidget");
    auto spy = std::make_shared<ShaderSpyWidget>();
    g_lua.pushObject(spy);
    g_lua.setGlobal("spy");
    EXPECT_EQ(eval("spy:hasShader()"), "false");
    run("spy:setShader('glow') spy:setId('spied')");
    EXPECT_EQ(spy->lastShader, "glow");
    EXPECT_EQ(eval("tostring(spy:hasShader()) .. ' ' .. spy:getId()"), "true spied");
    // Lua lets go first; the C++ pointer still owns the widget, so destroy() runs on a live
    // object.
    run("spy = nil");
    spy->destroy();
}

} // namespace
