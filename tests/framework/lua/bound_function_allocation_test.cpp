/*
 * Counts calls to the replaced global operator new to check that 1000 Lua calls into a bound
 * function add none.
 */
#include <atomic>
#include <cstdlib>
#include <new>

#include "framework/lua/lua_interface.h"
#include "lua_test_helpers.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(size_t size)
{
    ++g_allocations;
    // malloc(0) may return null, which would be mistaken here for exhausted memory.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using BoundFunctionAllocationTest = LuaTest;

TEST_F(BoundFunctionAllocationTest, SuccessfulCallsAllocateNothing)
{
    g_lua.registerGlobalFunction("noop", [](LuaInterface*) { return 0; });
    g_lua.loadBuffer("for i = 1, 1000 do noop(i) end", "=loop");
    // Read after binding and compiling, so that their allocations stay out of the comparison.
    const long before = g_allocations.load();
    g_lua.pcall(0, 0, 0);
    EXPECT_EQ(g_allocations.load(), before);
}

} // namespace
