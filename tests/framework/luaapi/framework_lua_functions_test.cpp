/*
 * Checks the values that cross between scripts and the g_app and g_logger bindings: which numbers
 * are accepted, how they are converted and which error text a refused one gives. Every test gets a
 * fresh Lua state with the functions registered, while g_app and the log history carry over.
 * Application settings are therefore saved and restored, and log lines are looked up from the end
 * of the history.
 */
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

    // Wraps the expression in tostring(), so numbers, booleans and nil can all be compared as
    // text.
    std::string eval(std::string_view expression)
    {
        g_lua.evaluateExpression(std::string("tostring(") + std::string(expression) + ")");
        return g_lua.popString();
    }
    // The error text of a failing call, or "no error".
    std::string errorOf(std::string_view call)
    {
        // The call is written as pcall takes it, function first and then arguments:
        // "g_app.setMaxFps, -1". select(2, ...) drops the status. A call that succeeds with a
        // result gives that result, so "no error" appears only when it returned nothing, nil or
        // false.
        return eval(std::string("select(2, pcall(") + std::string(call) + ")) or 'no error'");
    }
};

TEST_F(FrameworkLuaFunctionsTest, ApplicationValuesCrossWithTheirTypes)
{
    const uint16_t maxFps = g_app.getMaxFps();
    const uint16_t targetFps = g_app.getTargetFps();
    g_lua.runBuffer("g_app.setMaxFps(300) g_app.setTargetFps(65535)", "=test");
    EXPECT_EQ(eval("g_app.getMaxFps() .. ' ' .. g_app.getTargetFps()"), "300 65535");
    // A rate no 16 bits hold is refused, not cut: 65536 would become 0, no limit.
    for (const char* setter : {"setMaxFps", "setTargetFps"}) {
        // 65836 is 65536 + 300, which cut to 16 bits would pass for an ordinary 300. 0/0 is NaN,
        // which compares false with both bounds, so a check that only rejects "below" or "above"
        // would let it through.
        for (const char* fps : {"65536", "65836", "-1", "0/0", "1/0", "-1/0"}) {
            SCOPED_TRACE(std::string(setter) + " " + fps);
            EXPECT_NE(errorOf(std::string("g_app.") + setter + ", " + fps).find("bad argument #1 (a frame rate from 0 to 65535 expected"), std::string::npos);
        }
        // A table fails earlier, in the conversion to double, so the message is the cast error and
        // not the range one.
        EXPECT_NE(errorOf(std::string("g_app.") + setter + ", {}").find("attempt to cast a 'table' lua value to 'double'"), std::string::npos);
    }
    EXPECT_EQ(eval("g_app.getMaxFps() .. ' ' .. g_app.getTargetFps()"), "300 65535") << "a refused rate changes nothing";
    // Text that reads as a number is accepted, and a fraction is dropped, not rounded: 59.9
    // becomes 59.
    g_lua.runBuffer("g_app.setMaxFps('120') g_app.setTargetFps(59.9)", "=test");
    EXPECT_EQ(eval("g_app.getMaxFps() .. ' ' .. g_app.getTargetFps()"), "120 59");
    g_app.setMaxFps(maxFps);
    g_app.setTargetFps(targetFps);

    // An interface scale must be a positive number: the scaled size divides
    // by it. Refused before the window is touched.
    for (const char* scale : {"0", "-1", "0/0", "1/0", "-1/0"}) {
        SCOPED_TRACE(scale);
        EXPECT_NE(errorOf(std::string("g_app.setHUDScale, ") + scale).find("bad argument #1 (a positive scale expected"), std::string::npos);
    }

    const std::string name = g_app.getName();
    // The second argument is one too many and is ignored.
    g_lua.runBuffer("g_app.setName('binder test', 'surplus')", "=test");
    EXPECT_EQ(g_app.getName(), "binder test");
    EXPECT_EQ(eval("g_app.getName()"), "binder test");
    g_app.setName(name);

    EXPECT_EQ(eval("g_app.getOs() .. ' ' .. tostring(g_app.isDevBuild()) .. ' ' .. tostring(g_app.isEncrypted())"), "linux false false");
    // The version text itself is not fixed here, only that it is not empty and stays the same from
    // call to call.
    EXPECT_EQ(eval("g_app.getVersion() == g_app.getVersion() and #g_app.getVersion() > 0"), "true");
    EXPECT_EQ(eval("type(g_app.getFps()) .. type(g_resources.getWorkDir())"), "numberstring");
}

TEST_F(FrameworkLuaFunctionsTest, LogLevelsAreChecked)
{
    g_lua.runBuffer("g_logger.warning('from a script') g_logger.log(4, 'an error line')", "=test");
    const auto& history = g_logger.history();
    // Guards the index below: with fewer than two lines, size() - 2 would wrap around, as the size
    // is unsigned.
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[history.size() - 2].message, "from a script");
    EXPECT_EQ(history.back().message, "an error line");
    // The plain number 4 given by the script is the level LogError.
    EXPECT_EQ(history.back().level, Fw::LogError);

    // Levels above fatal are a script's own: written as info, kept as given.
    for (const int level : {6, 200, 255}) {
        const std::string text = "level " + std::to_string(level);
        EXPECT_EQ(errorOf("g_logger.log, " + std::to_string(level) + ", '" + text + "'"), "no error");
        const auto lines = g_logger.history();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().message, text);
        EXPECT_EQ(static_cast<int>(lines.back().level), level);
    }
    // 256 + 3 is 259, which cut to 8 bits would be 3 and pass for a valid level; it must be
    // refused instead.
    for (const char* level : {"256", "-1", "0/0", "256 + 3", "1/0"})
        EXPECT_NE(errorOf(std::string("g_logger.log, ") + level + ", 'x'").find("bad argument #1 (a log level from 0 to 255 expected"), std::string::npos) << level;
    EXPECT_NE(errorOf("g_logger.log, {}, 'x'").find("attempt to cast a 'table' lua value to 'double'"), std::string::npos);
}

} // namespace
