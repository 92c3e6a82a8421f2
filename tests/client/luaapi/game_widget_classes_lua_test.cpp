// The game widget classes as scripts see them, with the framework's and the
// client's API in one Lua state and a started UI manager: factories, markup,
// the map and minimap entries that differ from their UIWidget namesakes, the
// graph's indices, and the minimap's anchor layout.
#include <initializer_list>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/widgets/ui_map.h"
#include "client/world/client.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/shader_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "interface_lua_helpers.h"

namespace {

// The game widgets are exercised from Lua against a live UI manager, with the client's API
// registered on top of what the interface fixture sets up. Tests keep their widgets in Lua globals
// made by run, so later eval calls can reach them, and compare results as strings, singly or in
// tables of rows. SetUp replaces the config, game and map singletons so that defaults hold for
// each test. TearDown destroys the widgets under the root while Lua and the UI still run.
class GameWidgetClassesLuaTest : public InterfaceLuaTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because registerLuaFunctions binds into the Lua state that
        // it starts.
        InterfaceLuaTest::SetUp();
        g_gameConfig = GameConfig();
        g_game = Game();
        g_client.registerLuaFunctions();
        // The aware range sizes the map widget's view.
        g_map = Map();
        g_map.init();
    }
    void TearDown() override
    {
        // This has to run before the base TearDown, as it needs both the script state and the root
        // widget.
        run("for _, w in ipairs(g_ui.getRootWidget():getChildren()) do w:destroy() end");
        // Shaders registered by one test must not be found by the next.
        g_shaders.clear();
        InterfaceLuaTest::TearDown();
    }

    struct Row
    {
        const char* expression;
        const char* expected;
    };
    static void expectRows(std::initializer_list<Row> rows)
    {
        // The expression is printed with a failure, since the rows share one line of code and
        // could not be told apart otherwise.
        for (const Row& row : rows)
            EXPECT_EQ(eval(row.expression), row.expected) << row.expression;
    }
};

constexpr const char* WidgetClasses[] = {"UIItem", "UIEffect", "UIMissile", "UISprite", "UICreature", "UIMap", "UIMinimap", "UIProgressRect", "UIGraph"};

TEST_F(GameWidgetClassesLuaTest, FactoriesMakeWidgetsOfTheirClassThatAnswerEveryWidgetEntry)
{
    // Copying each literal into a std::string is what lets the name be joined with + below.
    for (const std::string name : WidgetClasses) {
        // The factory is called with a dot and with a colon. The colon form passes the class
        // table, 1 and 'x', which must not upset it.
        run("a, b = " + name + ".create(), " + name + ":create(1, 'x')");
        // If both calls gave the same widget, the expression would yield "false" instead of the
        // two class names.
        EXPECT_EQ(eval("a ~= b and a:getClassName() .. ' ' .. b:getClassName()"), name + " " + name);
        // rawequal compares the metatables without running any __eq metamethod. A new widget must
        // also have no parent until a script adds it to one.
        EXPECT_EQ(eval("rawequal(getmetatable(a), " + name + "_mt) and a:getParent() == nil"), "true") << name;
        // Entries of the base class reach the widget.
        run("a:setId('probe') a:addChild(b)");
        EXPECT_EQ(eval("a:getId() .. ' ' .. #a:getChildren() .. ' ' .. tostring(b:getParent() == a)"), "probe 1 true") << name;
        run("a:destroy()");
    }
}

// Every entry of a widget class called on a new widget with no arguments:
// nothing attached, nothing drawn yet, and no entry may fail but by
// refusing a missing value it cannot do without.
TEST_F(GameWidgetClassesLuaTest, NewWidgetsAnswerEveryOwnEntryWithoutArguments)
{
    // Each entry is called through pcall with the widget alone, so its other arguments arrive as
    // nil. Errors containing 'attempt to cast' count as a fair refusal and the rest are collected,
    // so one run lists all failing entries. pairs walks the class table itself, which leaves out
    // entries inherited through a metatable, and create is skipped because it is the factory and
    // not a widget method.
    run(R"(
        testFailures = {}
        for _, name in ipairs({'UIItem', 'UIEffect', 'UIMissile', 'UISprite', 'UICreature', 'UIMap', 'UIMinimap', 'UIProgressRect', 'UIGraph'}) do
            local widget = _G[name].create()
            for entry, f in pairs(_G[name]) do
                if type(f) == 'function' and entry ~= 'create' then
                    local ok, err = pcall(f, widget)
                    if not ok and not tostring(err):match('attempt to cast') then
                        testFailures[#testFailures + 1] = name .. '.' .. entry .. ': ' .. tostring(err)
                    end
                end
            end
            widget:destroy()
        end
        testFailureText = table.concat(testFailures, '\n')
    )");
    pump();
    EXPECT_EQ(eval("testFailureText"), "");
}

TEST_F(GameWidgetClassesLuaTest, NewWidgetsReadBackTheirDefaults)
{
    // Each row makes its own widget, so no row can see a value set by another.
    expectRows({
        {"UISprite.create():getSpriteId()", "0"},
        {"UISprite.create():hasSprite()", "false"},
        {"UICreature.create():getCreatureSize()", "0"},
        {"UICreature.create():getDirection()", "8"},
        {"UICreature.create():isCentered()", "true"},
        {"UICreature.create():getCreature()", "nil"},
        {"UIMinimap.create():getZoom()", "0"},
        {"UIMinimap.create():getMinZoom()", "-5"},
        {"UIMinimap.create():getMaxZoom()", "5"},
        {"UIMinimap.create():getScale()", "1"},
        {"UIMinimap.create():getCameraPosition()", "nil"},
        {"UIMinimap.create():isSatelliteMode()", "false"},
        {"UIMinimap.create():isUseStaticMinimap()", "false"},
        {"UIMinimap.create():getFloorSeparatorOpacity()", "1"},
        {"UIProgressRect.create():getPercent()", "0"},
        {"UIProgressRect.create():getDuration()", "0"},
        {"UIGraph.create():getGraphsCount()", "0"},
        {"UIItem.create():getItemId()", "0"},
        {"UIItem.create():isItemVisible()", "true"},
        {"UIEffect.create():getEffect()", "nil"},
        {"UIMissile.create():getMissileId()", "0"},
    });
}

TEST_F(GameWidgetClassesLuaTest, MapSetZoomClampsAndStillAnswersFalse)
{
    run("m = UIMap.create()");
    EXPECT_EQ(eval("m:getZoom()"), "11");
    // The answer is false even though the zoom moves, so a script cannot use it to tell whether
    // the call worked.
    EXPECT_EQ(eval("m:setZoom(20)"), "false");
    EXPECT_EQ(eval("m:getZoom()"), "20") << "the zoom changed all the same";
    EXPECT_EQ(eval("UIMap.create():setZoom(2)"), "false");
    // The limits clamp rather than refuse: 2 becomes 3, the zoom-in limit. Larger numbers are
    // further out, so 1000 below becomes 30 once the zoom-out limit has been raised to 30.
    run("m:setZoom(2)");
    EXPECT_EQ(eval("m:getZoom()"), "3") << "held at the zoom-in limit";
    run("m:setMaxZoomOut(30) m:setZoom(1000)");
    EXPECT_EQ(eval("m:getZoom() .. ' ' .. m:getMaxZoomIn() .. ' ' .. m:getMaxZoomOut()"), "30 3 30");
}

TEST_F(GameWidgetClassesLuaTest, MapGetPositionIsTheMapPositionAndUIWidgetsIsTheWidgets)
{
    run("m = UIMap.create() g_ui.getRootWidget():addChild(m) m:setRect({x = 10, y = 20, width = 402, height = 302})");
    pump();
    run("m:setCameraPosition({x = 100, y = 100, z = 7})");
    // The view takes the widget's map rectangle when the frame is recorded.
    g_lua.getGlobal("m");
    // getGlobal left m on top of the stack, at index -1. The cast only reads it, so the pop is
    // needed to leave the stack as it was.
    const auto map = g_lua.castValue<std::shared_ptr<UIMap>>(-1);
    g_lua.pop();
    ASSERT_TRUE(map);
    // The map rectangle is read only after this call, because the centre worked out from it would
    // otherwise not match the view.
    map->updateMapView();
    const Rect& r = map->getMapRect();
    const std::string centre = "{x = " + std::to_string((r.left() + r.right()) / 2) + ", y = " + std::to_string((r.top() + r.bottom()) / 2) + "}";

    // The middle of the map rectangle shows the camera's tile, so the answer must be the camera
    // position set above.
    EXPECT_EQ(eval("(function() local p = m:getPosition(" + centre + ") return p.x .. ' ' .. p.y .. ' ' .. p.z end)()"), "100 100 7");
    // The widget's corner is at 10, 20, so the point 5, 5 lies to the left of it and above it.
    EXPECT_EQ(eval("m:getPosition({x = 5, y = 5})"), "nil") << "outside the map view";
    EXPECT_EQ(eval("m:getTile({x = 5, y = 5})"), "nil");
    // Calling through the UIWidget table bypasses the map's entry of the same name and gives the
    // widget's corner on screen.
    EXPECT_EQ(eval("pointtostring(UIWidget.getPosition(m))"), "10 20");
    EXPECT_EQ(eval("m:getCameraPosition().x"), "100");
}

TEST_F(GameWidgetClassesLuaTest, MapSetShaderWithTheNameAloneSwitchesAtOnce)
{
    // Shader programs are GL objects, so without a window the test is skipped rather than failed.
    if (!hasWindow())
        GTEST_SKIP() << "no X display";
    g_shaders.registerShader("first", std::make_shared<PainterShaderProgram>());
    g_shaders.registerShader("second", std::make_shared<PainterShaderProgram>());
    // Polls the main dispatcher so that work queued there is done before reading. The text holds
    // the current shader's name, whether a next shader is waiting, and whether a switch is in
    // progress.
    const auto shaderState = [] {
        g_mainDispatcher.poll();
        return eval("(function() local s, n = m:getShader(), m:getNextShader() "
                    "return (s == g_shaders.getShader('first') and 'first' or s == g_shaders.getShader('second') and 'second' or tostring(s)) .. ' ' .. "
                    "tostring(n ~= nil) .. ' ' .. tostring(m:isSwitchingShader()) end)()");
    };

    run("m = UIMap.create() m:setShader('first', 0, 0)");
    EXPECT_EQ(shaderState(), "first false false");
    // Until the fade-out ends, getShader still gives the old shader and the new one is held as the
    // next.
    run("m:setShader('second', 0, 5)");
    EXPECT_EQ(shaderState(), "first true true") << "a fade-out delays the switch";
    // Missing numbers read as 0: without a fade-out the switch is done at once.
    run("m:setShader('second')");
    EXPECT_EQ(shaderState(), "second false false");
}

TEST_F(GameWidgetClassesLuaTest, MinimapZoomsAreSignedAndSetMixZoomIsTheMinimum)
{
    // Raises the minimum from its default of -5 to -3, which is why -4 is refused next.
    run("mm = UIMinimap.create() mm:setMixZoom(-3)");
    EXPECT_EQ(eval("mm:getMinZoom()"), "-3");
    EXPECT_EQ(eval("mm:setZoom(-4)"), "false") << "below the minimum";
    // The and passes the zoom on only if setZoom answered true; a refusal would read as "false".
    // Unlike the map's setZoom, this one reports success.
    EXPECT_EQ(eval("mm:setZoom(-2) and mm:getZoom()"), "-2");
    // The scale doubles with each zoom step and is 1 at zoom 0, so -2 gives 1/4.
    EXPECT_EQ(eval("mm:getScale()"), "0.25");
    // One step out goes from -2 to -3, the minimum, so the next call has nowhere to go and answers
    // false.
    EXPECT_EQ(eval("mm:zoomOut() and mm:getZoom()"), "-3");
    EXPECT_EQ(eval("mm:zoomOut()"), "false");
    run("mm:setMaxZoom(7)");
    // Zoom 7 lies beyond the default maximum of 5 and is accepted only because the limit was
    // raised first.
    EXPECT_EQ(eval("mm:getMaxZoom() .. ' ' .. tostring(mm:setZoom(7))"), "7 true");
}

TEST_F(GameWidgetClassesLuaTest, MinimapLayoutIsAMapAnchorLayoutAnsweringTheAnchorLayoutEntries)
{
    run(R"(
        mm = UIMinimap.create()
        g_ui.getRootWidget():addChild(mm)
        mm:setRect({x = 0, y = 0, width = 120, height = 80})
        pinned, filled = UIWidget.create(), UIWidget.create()
        pinned:setSize({width = 4, height = 4})
        mm:addChild(pinned) mm:addChild(filled)
        mm:setCameraPosition({x = 100, y = 100, z = 7})
        mm:centerInPosition(pinned, {x = 100, y = 100, z = 7})
        l = mm:getLayout()
    )");
    EXPECT_EQ(eval("l:getClassName()"), "UIMapAnchorLayout");
    EXPECT_EQ(eval("rawequal(getmetatable(l), UIMapAnchorLayout_mt) and UIMapAnchorLayout.__baseName"), "UIAnchorLayout");
    EXPECT_EQ(eval("l:isUIAnchorLayout() and not l:isUpdateDisabled() and l:getParentWidget() == mm"), "true");

    // Anchored to the whole parent, the widget takes the minimap's full 120 by 80.
    run("l:fill(filled, 'parent') l:update()");
    EXPECT_EQ(eval("recttostring(filled:getRect())"), "0 0 120 80");
    // The fill anchors are removed first so that they no longer tie the edges to the parent.
    // Centred, the 20 by 10 widget starts at (120 - 20) / 2 = 50 and (80 - 10) / 2 = 35.
    run("l:removeAnchors(filled) l:centerIn(filled, 'parent') filled:setSize({width = 20, height = 10}) l:update()");
    EXPECT_EQ(eval("recttostring(filled:getRect())"), "50 35 20 10");
    // The widget pinned through the minimap sits on the camera's tile.
    EXPECT_EQ(eval("(function() local r, t = pinned:getRect(), mm:getTileRect({x = 100, y = 100, z = 7}) "
                   "return math.abs((r.x + r.width / 2) - (t.x + t.width / 2)) <= 1 and math.abs((r.y + r.height / 2) - (t.y + t.height / 2)) <= 1 end)()"),
              "true");
}

TEST_F(GameWidgetClassesLuaTest, GraphIndicesCountFromOne)
{
    // createGraph returns the index of the new graph, which the other entries take to pick it.
    run("g = UIGraph.create() first = g:createGraph() second = g:createGraph()");
    EXPECT_EQ(eval("first .. ' ' .. second .. ' ' .. g:getGraphsCount()"), "1 2 2");
    run("g:addValue(1, 5) g:addValue(2, -7, true) g:setLineWidth(2, 3) g:setLineColor(1, '#ff0000') g:setInfoText(2, 'ping')");
    EXPECT_EQ(logged("out of bounds"), 0u);
    // With two graphs the valid indices are 1 and 2. Both 3 and 0 are refused with a log line each
    // and without a script error, hence the count of 2.
    run("g:setLineWidth(3, 1) g:setGraphVisible(0, false)");
    EXPECT_EQ(logged("out of bounds"), 2u) << "the widget refuses 0 and an index past the last graph";
    // Clearing also restarts the numbering, so the next graph is 1 again.
    run("g:clear()");
    EXPECT_EQ(eval("g:getGraphsCount() .. ' ' .. g:createGraph()"), "0 1");
}

TEST_F(GameWidgetClassesLuaTest, NilOrForeignWidgetsGetTheDefaultResultAndBadArgumentsRaise)
{
    // The dot form lets a row pass nil or a widget of another class as the object. What comes back
    // is the empty value of the result type, not a new widget's default: getDirection gives 0 here
    // but 8 on a new UICreature.
    const std::initializer_list<Row> rows = {
        {"UIMap.setZoom(UIItem.create(), 5)", "false"},
        {"UIGraph.createGraph(nil)", "0"},
        {"UIMinimap.getCameraPosition(UIMap.create())", "nil"},
        {"sizetostring(UIMap.getVisibleDimension(nil))", "-1 -1"},
        {"#UIMap.getSpectators(UISprite.create(), true)", "0"},
        {"UICreature.getDirection(nil)", "0"},
    };
    expectRows(rows);
    // Each row logs the skipped call once, so the count must equal the number of rows.
    EXPECT_EQ(logged("member function call skipped because the passed object is nil"), rows.size());

    // A bad argument is treated differently from a bad object: a table where a number belongs
    // raises an error.
    EXPECT_NE(errorOf("UIGraph.addValue, UIGraph.create(), {}, 1"), "no error");
    EXPECT_NE(errorOf("UIMinimap.setCameraPosition, UIMinimap.create(), nil"), "no error") << "a nil position is a cast error";
}

TEST_F(GameWidgetClassesLuaTest, MarkupBuildsGameWidgetsThroughTheirFactories)
{
    // Each create is replaced by a wrapper that notes the class name and then calls the saved
    // factory. The names turn up in made only if the markup loader looks create up in the class
    // table while building.
    run(R"(
        made = {}
        for _, name in ipairs({'UIItem', 'UIMap', 'UIMinimap'}) do
            local factory = _G[name].create
            _G[name].create = function(...) made[#made + 1] = name return factory(...) end
        end
    )");
    run("panel = g_ui.loadUIFromString('UIWidget\\n  id: panel\\n  UIItem\\n    id: item\\n  UIMap\\n    id: map\\n  UIMinimap\\n    id: minimap\\n', "
        "g_ui.getRootWidget())");
    EXPECT_EQ(eval("table.concat(made, ' ')"), "UIItem UIMap UIMinimap");
    EXPECT_EQ(eval("panel:getChildById('item'):getClassName() .. ' ' .. panel:getChildById('map'):getClassName() .. ' ' .. "
                   "panel:getChildById('minimap'):getClassName()"),
              "UIItem UIMap UIMinimap");
    // False for a zoom within the limits is the answer of the map's own setZoom, so the widget
    // built from markup carries the UIMap entries.
    EXPECT_EQ(eval("panel:getChildById('map'):setZoom(5)"), "false");
    EXPECT_EQ(eval("panel:getChildById('minimap'):getLayout():getClassName()"), "UIMapAnchorLayout");
}

} // namespace
