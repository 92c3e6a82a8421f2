#include "net_test_helpers.h"

#include "framework/core/logger.h"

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
