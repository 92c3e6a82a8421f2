/*
 * Gives each test a newly initialised Lua state with the application's functions registered, and
 * turns Lua results into strings that C++ can compare. Log checks read the shared history back to
 * a numbered marker line written in SetUp, and pumpUntil drives clock, connections and dispatcher
 * from the test thread.
 */
#include "lua_api_test_helpers.h"

#include <thread>

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/connection.h"

namespace {

// Initialises the dispatcher once, before the first test. GoogleTest takes ownership of the
// registered object and deletes it.
struct DispatcherEnvironment : ::testing::Environment
{
    void SetUp() override { g_dispatcher.init(); }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DispatcherEnvironment);
int g_testCount = 0;

} // namespace

void LuaApiTest::SetUp()
{
    g_lua.init();
    g_app.registerLuaFunctions();
    // The history keeps only the latest lines: the test's own start is found
    // by its marker line.
    m_marker = "lua api test start " + std::to_string(++g_testCount);
    g_logger.info(m_marker);
}

void LuaApiTest::TearDown() { g_lua.terminate(); }

void LuaApiTest::run(std::string_view code) { g_lua.runBuffer(std::string(code), "=test"); }

std::string LuaApiTest::eval(std::string_view expression)
{
    g_lua.evaluateExpression("tostring(" + std::string(expression) + ")");
    return g_lua.popString();
}

std::string LuaApiTest::errorOf(std::string_view functionAndArguments)
{
    // On success select picks the call's first result, so no error appears only when that result
    // is nil, false or absent.
    return eval("select(2, pcall(" + std::string(functionAndArguments) + ")) or 'no error'");
}

int LuaApiTest::loggedCount(std::string_view text) const
{
    const auto history = g_logger.history();
    int count = 0;
    for (auto line = history.rbegin(); line != history.rend() && line->message != m_marker; ++line)
        if (line->message.find(text) != std::string::npos)
            ++count;
    return count;
}

bool LuaApiTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        g_clock.update();
        Connection::poll();
        g_dispatcher.poll();
        // Checked after a full pass, so even a zero timeout polls once.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
