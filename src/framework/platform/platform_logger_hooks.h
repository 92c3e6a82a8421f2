#pragma once

#include "framework/core/logger_hooks.h"

// The platform's side of the logger: the C++ frame of trace lines and the
// fatal-error box, shown by the window (standard error on this platform).
class PlatformLoggerHooks : public LoggerPlatformHooks
{
public:
    std::string traceback(std::string_view function, int32_t level, int32_t maxDepth) const override;
    void displayFatalError(std::string_view message) const override;
};

extern const PlatformLoggerHooks g_platformLoggerHooks;
