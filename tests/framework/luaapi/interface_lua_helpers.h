#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// The framework API registered in a fresh Lua state, both dispatchers open
// on the test thread (which plays the main and the Lua thread, as it does
// for "init.lua"), a started UI manager, and the log lines of the test.
// The window and GL come up once per test program when there is a display.
class InterfaceLuaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static bool hasWindow();

    static void run(std::string_view code);
    static std::string eval(std::string_view expression);
    // The error text of pcall(call), or "no error".
    static std::string errorOf(std::string_view call);
    // Runs dispatcher passes, a bounded number.
    static void pump(int passes = 4);

    std::vector<std::string> logLines() const;
    size_t logged(std::string_view text) const;

private:
    size_t m_logMark = 0;
};
