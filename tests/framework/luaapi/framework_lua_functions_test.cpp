#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"

namespace {

class FrameworkLuaFunctionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        g_app.registerLuaFunctions();
    }
    void TearDown() override { g_lua.terminate(); }

    std::string eval(std::string_view expression)
    {
        g_lua.evaluateExpression(std::string("tostring(") + std::string(expression) + ")");
        return g_lua.popString();
    }
    // The error text of a failing call, or "no error".
    std::string errorOf(std::string_view call)
    {
        return eval(std::string("select(2, pcall(") + std::string(call) + ")) or 'no error'");
    }
};

TEST_F(FrameworkLuaFunctionsTest, ApplicationValuesCrossWithTheirTypes)
{
    const uint16_t maxFps = g_app.getMaxFps();
    g_lua.runBuffer("g_app.setMaxFps(65836)", "=test");
    EXPECT_EQ(eval("g_app.getMaxFps()"), "300") << "cut to 16 bits";
    EXPECT_NE(errorOf("g_app.setMaxFps, 'abc'").find("attempt to cast a 'string' lua value to 'unsigned short'"), std::string::npos);
    g_app.setMaxFps(maxFps);

    const std::string name = g_app.getName();
    g_lua.runBuffer("g_app.setName('binder test', 'surplus')", "=test");
    EXPECT_EQ(g_app.getName(), "binder test");
    EXPECT_EQ(eval("g_app.getName()"), "binder test");
    g_app.setName(name);

    EXPECT_EQ(eval("g_app.getOs() .. ' ' .. tostring(g_app.isDevBuild()) .. ' ' .. tostring(g_app.isEncrypted())"), "linux false false");
    EXPECT_EQ(eval("g_app.getVersion() == g_app.getVersion() and #g_app.getVersion() > 0"), "true");
    EXPECT_EQ(eval("type(g_app.getFps()) .. type(g_resources.getWorkDir())"), "numberstring");
}

TEST_F(FrameworkLuaFunctionsTest, LogLevelsAreChecked)
{
    g_lua.runBuffer("g_logger.warning('from a script') g_logger.log(4, 'an error line')", "=test");
    const auto& history = g_logger.history();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[history.size() - 2].message, "from a script");
    EXPECT_EQ(history.back().message, "an error line");
    EXPECT_EQ(history.back().level, Fw::LogError);

    for (const char* level : {"6", "-1", "0/0", "256 + 3"})
        EXPECT_NE(errorOf(std::string("g_logger.log, ") + level + ", 'x'").find("bad argument #1 (a log level from 0 to 5 expected"), std::string::npos) << level;
    EXPECT_NE(errorOf("g_logger.log, {}, 'x'").find("attempt to cast a 'table' lua value to 'double'"), std::string::npos);
}

} // namespace
