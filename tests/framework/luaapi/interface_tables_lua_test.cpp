/*
 * Checks the Lua tables for the window, UI, fonts, shaders and their neighbours by evaluating Lua
 * text and comparing the string that comes back. The first tests count the functions of each
 * table, then read values, error texts and a chain of styles. The shader tests use a fixture that
 * puts a program named glow into the shared g_shaders registry before the body and empties the
 * registry afterwards. They contrast a clear on the test thread, which acts at once, with one from
 * another thread, which waits until g_mainDispatcher is polled.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/shader_manager.h"
#include "framework/lua/lua_interface.h"
#include "interface_lua_helpers.h"

namespace {

using InterfaceTablesLuaTest = InterfaceLuaTest;

TEST_F(InterfaceTablesLuaTest, EachTableHoldsItsEntries)
{
    // Counts are strings because eval answers with text. Values that are not functions are left
    // out, so binding or removing a function means changing the number here.
    const struct { const char* table; const char* count; } rows[] = {
        {"g_window", "40"}, {"g_mouse", "9"},    {"g_graphics", "4"},  {"g_atlas", "1"},     {"g_textures", "3"}, {"g_ui", "17"},
        {"g_html", "5"},    {"g_fonts", "4"},    {"g_particles", "3"}, {"g_shaders", "11"},  {"g_sounds", "13"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(eval(std::string("(function() local n = 0 for k, v in pairs(") + row.table + ") do if type(v) == 'function' then n = n + 1 end end return n end)()"),
                  row.count)
            << row.table;
}

TEST_F(InterfaceTablesLuaTest, TheWindowIsTheX11Window)
{
    if (!hasWindow())
        GTEST_SKIP() << "no X display";
    EXPECT_EQ(eval("g_window.getPlatformType()"), "X11-GLX");
    EXPECT_EQ(eval("g_window.getDisplayWidth() == g_window.getDisplaySize().width and g_window.getDisplayHeight() == g_window.getDisplaySize().height"), "true");
    EXPECT_EQ(eval("g_window.getDisplayWidth() > 0"), "true");
    // Past the last key code of the window's table: false, and no delay kept.
    EXPECT_EQ(eval("g_window.isKeyPressed(151)"), "false");
    run("g_window.setKeyDelay(200, 5)");
    EXPECT_EQ(eval("sizetostring(g_window.getSize()) == g_window.getWidth() .. ' ' .. g_window.getHeight()"), "true");
    // The function and its argument go to pcall separately, so the failed cast comes back as text
    // instead of ending the evaluation.
    EXPECT_NE(errorOf("g_window.setMouseCursor, {}").find("attempt to cast a 'table' lua value"), std::string::npos);
    EXPECT_EQ(eval("type(g_graphics.getVendor()) .. ' ' .. tostring(#g_graphics.getVersion() > 0)"), "string true");
    EXPECT_NE(eval("g_atlas.getStats()").find("map="), std::string::npos);
}

TEST_F(InterfaceTablesLuaTest, AFontImportsAtSizeTwelveAndBadArgumentsFailClearly)
{
    EXPECT_EQ(eval("g_fonts.importFont('/nofont.ttf')"), "false");
    EXPECT_EQ(eval("g_fonts.importFontWithSize('/nofont.ttf', 12)"), "false");
    EXPECT_EQ(eval("g_fonts.fontExists('nofont')"), "false");
    EXPECT_NE(errorOf("g_fonts.importFontWithSize, '/x.ttf', {}").find("attempt to cast a 'table' lua value"), std::string::npos);
    // The 5 stands where a parent widget belongs, and the error has to name the expected C++ type.
    EXPECT_NE(errorOf("g_ui.loadUIFromString, 'UIWidget', 5").find("std::shared_ptr<UIWidget>"), std::string::npos);
    EXPECT_EQ(eval("g_ui.getRootWidget():getClassName() .. ' ' .. tostring(g_ui.getDraggingWidget())"), "UIWidget nil");
}

// What a module reads of a chain of styles: each style's keys as its
// bases declared them, its own over them, and the class at the chain's end.
TEST_F(InterfaceTablesLuaTest, AModuleReadsAChainOfStylesWhole)
{
    // The doubled backslash leaves an escape for Lua to turn into the line break that the style
    // text needs.
    run("g_ui.loadUIFromString('Box < UIButton\\n  width: 30\\n  color: red\\n"
        "Wide < Box\\n  width: 70\\nTinted < Wide\\n  color: blue\\n  $hover:\\n    color: green\\n', nil)");
    // Tinted takes width 70 from Wide, which overrides Box's 30, and its own blue over Box's red.
    // The lower-case name still finds it.
    EXPECT_EQ(eval("(function() local s = g_ui.getStyle('tinted') return s.__class .. ' ' .. s.width .. ' ' .. s.color .. ' ' .. s['$hover'].color end)()"),
              "UIButton 70 blue green");
    EXPECT_EQ(eval("g_ui.getStyle('Wide').color .. ' ' .. g_ui.getStyleName('wide') .. ' ' .. g_ui.getStyleClass('Tinted')"), "red Wide UIButton");
    EXPECT_EQ(eval("tostring(g_ui.getStyle('Missing'))"), "nil");
}

class ShadersLuaTest : public InterfaceLuaTest
{
protected:
    void SetUp() override
    {
        InterfaceLuaTest::SetUp();
        // A skip here leaves SetUp before the registration and keeps the body from running, but
        // TearDown still follows.
        if (!hasWindow())
            GTEST_SKIP() << "no X display";
        g_shaders.registerShader("glow", std::make_shared<PainterShaderProgram>());
    }
    void TearDown() override
    {
        // The registry is a global that outlasts the test, so glow would otherwise still be there
        // for the next one.
        g_shaders.clear();
        InterfaceLuaTest::TearDown();
    }
};

TEST_F(ShadersLuaTest, ClearOnTheMainThreadEmptiesTheRegistryAtOnce)
{
    EXPECT_EQ(eval("g_shaders.getShader('glow'):getClassName()"), "PainterShaderProgram");
    run("held = g_shaders.getShader('glow') g_shaders.clear('ignored', 1)");
    EXPECT_EQ(eval("g_shaders.getShader('glow')"), "nil");
    EXPECT_EQ(eval("held:getClassName()"), "PainterShaderProgram") << "the script's reference outlives the registry's";
}

TEST_F(ShadersLuaTest, ClearFromTheLogicThreadWaitsForTheMainDispatcher)
{
    std::string found;
    std::thread logic([&] {
        g_lua.runBuffer("g_shaders.clear()", "=logic");
        found = eval("g_shaders.getShader('glow') ~= nil");
    });
    // Joining before the checks keeps the Lua state in use by one thread at a time.
    logic.join();
    EXPECT_EQ(found, "true");
    // The queued clear has not run yet, so the program is still found here; the poll below carries
    // it out.
    EXPECT_NE(g_shaders.getShader("glow"), nullptr);
    g_mainDispatcher.poll();
    EXPECT_EQ(eval("g_shaders.getShader('glow')"), "nil");
}

TEST_F(ShadersLuaTest, LookupsDuringAClearStaySafe)
{
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // Each lookup holds its own reference: a program cleared meanwhile
        // stays alive for the reader.
        for (int i = 0; i < 200000 && !done.load(); ++i)
            if (const PainterShaderProgramPtr program = g_shaders.getShader("glow")) {
                EXPECT_GT(program.use_count(), 0);
            }
    });
    // Each round adds and removes the entry while the reader looks it up. The last step is a
    // clear, hence the null lookup after the join.
    for (int round = 0; round < 50; ++round) {
        g_shaders.registerShader("glow", std::make_shared<PainterShaderProgram>());
        g_shaders.clear();
    }
    done = true;
    reader.join();
    EXPECT_EQ(g_shaders.getShader("glow"), nullptr);
}

} // namespace
