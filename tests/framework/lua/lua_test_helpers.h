#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// A fresh Lua state per test, and the log lines the test produced.
class LuaTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> logLines() const;
    bool logged(std::string_view prefix) const;

    // Runs a chunk; a Lua error fails the test through the thrown exception.
    void run(std::string_view code, std::string_view chunkName = "=test");
    // The value of a Lua expression as text (tostring).
    std::string eval(std::string_view expression);
    // Defines show(v), a table as {k=v,...} with sorted keys and any other
    // value as tostring, and try(f, ...), the shown value of a call or
    // "error: " and its error text.
    void defineShowHelpers();

private:
    size_t m_logMark = 0;
};

// A temporary directory mounted as the root of the virtual file system.
class ScriptTree
{
public:
    ScriptTree();
    ~ScriptTree();
    void write(const std::string& path, std::string_view contents);

private:
    std::string m_root;
};
