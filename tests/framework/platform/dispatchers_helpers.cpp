#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"

namespace {

// The window posts input to g_dispatcher and native work to g_mainDispatcher,
// as the application does once it has given them their slots.
struct DispatcherEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        g_dispatcher.init();
        g_mainDispatcher.init();
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DispatcherEnvironment);

} // namespace
