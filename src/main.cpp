#include <ctime>

#include <fmt/chrono.h>

#include "framework/core/logger.h"

int main(int, char*[])
{
    const std::time_t now = std::time(nullptr);
    g_logger.info("Application started at {:%Y-%m-%d %H:%M:%S}", fmt::localtime(now));
    return 0;
}
