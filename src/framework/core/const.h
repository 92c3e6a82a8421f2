/*
 * Numbers the log severities upwards, from LogFine at 0 to LogFatal at 5.
 */
#pragma once

#include <cstdint>

namespace Fw {

enum LogLevel : uint8_t
{
    LogFine = 0,
    LogDebug,
    LogInfo,
    LogWarning,
    LogError,
    LogFatal
};

} // namespace Fw
