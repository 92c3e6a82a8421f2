#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// A Lua state with the framework's API registered, as scripts see it after
// start-up (no window, GL or sound).
class LuaApiTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void run(std::string_view code);
    // tostring of the expression's value.
    std::string eval(std::string_view expression);
    // The error text of calling function with the arguments, or "no error".
    std::string errorOf(std::string_view functionAndArguments);
    // Lines logged since the test began that contain the text.
    int loggedCount(std::string_view text) const;
    // Polls the connections and g_dispatcher until done() or the time is up.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::string m_marker;
};
