#include "net_test_helpers.h"

#include <gtest/gtest.h>

#include "client/game/game_net_hooks.h"
#include "client/proxy/proxy_net_hooks.h"
#include "framework/core/logger.h"

namespace {

// The protocol reads the game state's version and reaches the proxy and the
// session players through the hooks the client installs at start-up.
struct ClientHooksEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        installGameNetHooks();
        installProxyNetHooks();
    }
};

const auto* const g_hooksEnvironment = ::testing::AddGlobalTestEnvironment(new ClientHooksEnvironment);

} // namespace

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return fake::pollUntil(done, [] { Connection::poll(); }, timeout);
}

bool logged(const std::string& text)
{
    for (const auto& line : g_logger.history())
        if (line.message.find(text) != std::string::npos)
            return true;
    return false;
}
