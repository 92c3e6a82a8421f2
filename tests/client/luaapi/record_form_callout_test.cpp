// A record reaches a g_game handler through the event call-out in its form,
// and only on the Lua thread: elsewhere the call-out logs and converts
// nothing.
#include <thread>

#include "client/protocol/commerce_records.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/thread.h"
#include "record_form_helpers.h"

namespace {

// A record that counts its conversions.
struct CountedRecord
{
    // Calls a g_game handler through callGlobalField with a store page and a second argument whose
    // conversion either counts itself or throws. The handler leaves what it got in Lua globals,
    // which the tests read back along with the stack height. The counter is a pointer because
    // records are passed as const; it must outlive the call.
    int* pushes;
};

int luavalue_push(const CountedRecord& record)
{
    ++*record.pushes;
    g_lua.pushBoolean(true);
    return 1;
}

// A conversion that fails halfway, as one that runs out of stack does.
struct FailingRecord
{};

int luavalue_push(const FailingRecord&)
{
    // The table is left on the stack before the throw, so the call-out has something half-built to
    // clear away.
    g_lua.createTable(0, 2);
    throw LuaException("stack overflow while converting a value");
}

} // namespace

// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

namespace {

StoreProductsData makeHomePage()
{
    StoreProductsData page;
    page.categoryName = "Home";
    page.redirectId = 2147483648u;
    page.menuFilter = {"all"};
    StoreHomeOffer offer;
    offer.name = "Featured";
    offer.type = 2;
    offer.lookHead = 78;
    page.homeOffers = {offer};
    page.banners = {StoreBanner{"banner.png", 1, 7, 0, 0}};
    page.bannerDelay = 5;
    return page;
}

class RecordFormCallOut : public RecordFormTest
{
protected:
    void TearDown() override
    {
        // One test ties this global to its own thread; the reset keeps that from reaching the next
        // test.
        g_luaThreadId = -1;
        RecordFormTest::TearDown();
    }
};

TEST_F(RecordFormCallOut, HandlerReceivesTheHomeForm)
{
    run("calls = 0 function g_game.onParseStoreCreateHome(data, extra) calls = calls + 1 received = data extraArg = extra end");
    const StoreProductsData page = makeHomePage();
    int pushes = 0;
    g_lua.callGlobalField("g_game", "onParseStoreCreateHome", page, CountedRecord{&pushes});
    EXPECT_EQ(pushes, 1);
    EXPECT_EQ(eval("calls"), "1");
    EXPECT_EQ(eval("extraArg"), "true");
    row("home page", page);
    // The page that came through the call-out must look the same as the one row converted
    // directly.
    EXPECT_EQ(dumpOf("received"), dumpOf("record"));
    EXPECT_EQ(eval("received.offers[1].outfit.lookHead"), "78");
    EXPECT_EQ(eval("received.redirectId"), "2147483648");
}

TEST_F(RecordFormCallOut, OtherThreadsLogAndConvertNothing)
{
    run("calls = 0 function g_game.onParseStoreCreateHome(data) calls = calls + 1 end");
    // Naming this thread as the Lua thread makes the worker below a foreign one.
    g_luaThreadId = static_cast<int16_t>(stdext::getThreadId());
    const int stack = g_lua.stackSize();
    const StoreProductsData page = makeHomePage();
    int pushes = 0;
    // Joined at once, so the counter and the Lua state are read only after the worker has ended.
    std::thread([&] { g_lua.callGlobalField("g_game", "onParseStoreCreateHome", page, CountedRecord{&pushes}); }).join();
    EXPECT_EQ(pushes, 0);
    EXPECT_EQ(eval("calls"), "0");
    EXPECT_EQ(g_lua.stackSize(), stack);
    EXPECT_TRUE(logged("CallGlobalField(g_game, onParseStoreCreateHome) is being called outside the context of the lua call."));
}

TEST_F(RecordFormCallOut, AFailedConversionCallsNothing)
{
    run("calls = 0 function g_game.onParseStoreCreateHome(data) calls = calls + 1 end");
    const int stack = g_lua.stackSize();
    // The page comes before the failing argument, yet neither may remain on the stack once the
    // exception has reached the caller.
    EXPECT_THROW(g_lua.callGlobalField("g_game", "onParseStoreCreateHome", makeHomePage(), FailingRecord{}), LuaException);
    EXPECT_EQ(eval("calls"), "0");
    EXPECT_EQ(g_lua.stackSize(), stack);
}

} // namespace
