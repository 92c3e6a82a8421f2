/*
 * Implements the fixture for tests that use the interface from Lua. The window and graphics are
 * opened once per suite, and only with a display, while the Lua state, the UI and the log mark are
 * renewed for each test. Events run when a dispatcher is polled, so both setup and teardown poll
 * between their steps.
 */
#include "interface_lua_helpers.h"

#include <cstdlib>

#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/particle_manager.h"
#include "framework/graphics/shader_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/platform_window.h"
#include "framework/ui/ui_manager.h"
#include "log_since.h"

// Last: its macros clash with the engine headers.
#include "framework/platform/x11_test_display.h"

namespace {

// True only between a successful window start and the end of the suite.
bool g_windowOpen = false;

} // namespace

void InterfaceLuaTest::SetUpTestSuite()
{
    g_mainDispatcher.init();
    // Having no display is no failure: the suite runs on without a window, which hasWindow() tells
    // the tests.
    if (!std::getenv("DISPLAY") || g_windowOpen)
        return;
    // Tries the connection first, so a display that is set but cannot be opened is reported as a
    // test failure before g_window is touched.
    const xtest::TestDisplay probe;
    if (!probe) {
        ADD_FAILURE() << "cannot open the X display " << std::getenv("DISPLAY");
        return;
    }
    g_window.init();
    g_windowOpen = true;
    g_graphics.init();
}

void InterfaceLuaTest::TearDownTestSuite()
{
    g_mainDispatcher.poll();
    if (!g_windowOpen)
        return;
    // Cleared and polled before graphics ends, so anything this queues runs while graphics is
    // still up.
    g_shaders.clear();
    g_mainDispatcher.poll();
    g_graphics.terminate();
    g_window.terminate();
    g_windowOpen = false;
}

bool InterfaceLuaTest::hasWindow() { return g_windowOpen; }

void InterfaceLuaTest::SetUp()
{
    // Taken first, so lines logged during the rest of the setup count too.
    m_logMark = logMark();
    g_dispatcher.init();
    g_lua.init();
    g_app.registerLuaFunctions();
    g_ui.init();
    g_ui.resize(Size(800, 600));
    pump();
}

void InterfaceLuaTest::TearDown()
{
    g_ui.terminate();
    g_particles.terminate();
    // Lua must end last: events still queued may call into it.
    pump();
    g_mainDispatcher.poll();
    g_lua.terminate();
}

void InterfaceLuaTest::run(std::string_view code) { g_lua.runBuffer(code, "=test"); }

std::string InterfaceLuaTest::eval(std::string_view expression)
{
    g_lua.evaluateExpression(std::string("tostring(") + std::string(expression) + ")");
    return g_lua.popString();
}

std::string InterfaceLuaTest::errorOf(std::string_view call)
{
    return eval(std::string("select(2, pcall(") + std::string(call) + ")) or 'no error'");
}

void InterfaceLuaTest::pump(int passes)
{
    for (int i = 0; i < passes; ++i)
        g_dispatcher.poll();
}

std::vector<std::string> InterfaceLuaTest::logLines() const { return logSince(m_logMark); }

size_t InterfaceLuaTest::logged(std::string_view text) const
{
    size_t count = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one.
    for (const std::string& line : logLines())
        count += line.find(text) != std::string::npos;
    return count;
}
