#include <gtest/gtest.h>

#include <thread>

#include "framework/stdext/demangle.h"
#include "framework/stdext/thread.h"

namespace {

// Alone in its executable, so that no other thread has asked for an id before.
TEST(ThreadId, HandedOutInOrderOfFirstRequestAndKept)
{
    // Other tests may have asked before: ids are compared with this
    // thread's, whatever it is.
    const uint16_t first = stdext::getThreadId();
    uint16_t second = 0xFFFF;
    uint16_t secondAgain = 0xFFFF;
    std::thread([&] {
        second = stdext::getThreadId();
        secondAgain = stdext::getThreadId();
    }).join();
    EXPECT_GT(second, first);
    EXPECT_EQ(secondAgain, second);
    EXPECT_EQ(stdext::getThreadId(), first);
    uint16_t third = 0xFFFF;
    std::thread([&] { third = stdext::getThreadId(); }).join();
    EXPECT_EQ(third, second + 1); // ids of ended threads are not handed out again
}

TEST(ThreadId, DemangleBufferIsPerThread)
{
    const char* mine = stdext::demangle_name(typeid(int).name());
    std::string theirs;
    std::thread([&] { theirs = stdext::demangle_name(typeid(float).name()); }).join();
    EXPECT_STREQ(mine, "int"); // not overwritten by the other thread's call
    EXPECT_EQ(theirs, "float");
}

} // namespace
