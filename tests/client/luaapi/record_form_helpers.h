#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "world/world_test_helpers.h"

// Record forms as scripts see them: each row pushes one record through its
// conversion and keeps the `dump` text of the table (every scalar typed:
// strings quoted, numbers in full, objects by class and id), which the test
// then compares with its golden file under tests/data/records/. The golden
// files are written only when the environment variable
// ZARET_UPDATE_RECORD_GOLDENS is 1; otherwise a missing or different file
// fails the test. Items of the standard things (ids 100 to 105) show their
// ids.
class RecordFormTest : public WorldTest
{
protected:
    using Checks = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override;
    void TearDown() override;

    void useVersion(uint16_t version);

    // Pushes the record, checks that exactly one value was pushed, keeps it
    // as the Lua global `record` and adds its dump as a row. Each check is
    // a Lua expression over `record` and the tostring of its value.
    template<typename T>
    void row(const std::string& name, const T& record, const Checks& checks = {})
    {
        const int top = g_lua.stackSize();
        luavalue_push(record);
        ASSERT_EQ(g_lua.stackSize(), top + 1) << name;
        keepTop(name, checks);
    }

    // Compares the rows added so far with the golden file of that name.
    void expectGolden(const std::string& file);

    // The dump of the value of a Lua expression.
    std::string dumpOf(const std::string& expression);

private:
    void keepTop(const std::string& name, const Checks& checks);

    std::vector<std::pair<std::string, std::string>> m_rows;
};
