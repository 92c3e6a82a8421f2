/*
 * Shows that a Lua handler looked up from C++ is cached even when absent, so one added past the
 * assignment hook stays unseen until invalidateLuaFieldCache() is called.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/protocol.h"
#include "lua_api_test_helpers.h"

namespace {

class FieldCacheTest : public LuaApiTest
{
protected:
    // Fetches the script's global "object" for C++ calls; the result is null if it is no Protocol.
    std::shared_ptr<Protocol> object()
    {
        g_lua.evaluateExpression("object");
        return std::dynamic_pointer_cast<Protocol>(g_lua.popObject());
    }
};

// A handler placed where the object's assignment hook does not see it is
// found only after the cache is invalidated.
TEST_F(FieldCacheTest, HandlersAddedBehindTheHookAppearAfterInvalidation)
{
    const struct
    {
        const char* where;
        const char* add;
    } rows[] = {
        {"class table", "Protocol.onTest = function(self) hits = hits + 1 end"},
        {"raw field", "rawset(object:getFieldsTable(), 'onTest', function(self) hits = hits + 1 end)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        // Clearing the class entry keeps the first row's handler from answering in the second.
        run("hits = 0 Protocol.onTest = nil object = Protocol.create() object.unrelated = true");
        const std::shared_ptr<Protocol> protocol = object();
        ASSERT_TRUE(protocol);
        // This call finds no handler and must come before the add: it is what stores the absence
        // in the cache.
        protocol->callLuaField("onTest");
        run(row.add);
        protocol->callLuaField("onTest");
        EXPECT_EQ(eval("hits"), "0") << "cached absent";
        run("invalidateLuaFieldCache()");
        protocol->callLuaField("onTest");
        protocol->callLuaField("onTest");
        EXPECT_EQ(eval("hits"), "2");
    }
    run("Protocol.onTest = nil");
}

} // namespace
