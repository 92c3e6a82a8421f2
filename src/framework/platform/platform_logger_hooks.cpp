/*
 * Forwards the logger's two platform hooks to the global platform and window objects, copying the
 * fatal message into a string because the window takes one.
 */
#include "framework/platform/platform_logger_hooks.h"

#include <string>

#include "framework/platform/platform.h"
#include "framework/platform/platform_window.h"

const PlatformLoggerHooks g_platformLoggerHooks;

std::string PlatformLoggerHooks::traceback(std::string_view function, int32_t level, int32_t maxDepth) const
{
    return g_platform.traceback(function, level, maxDepth);
}

void PlatformLoggerHooks::displayFatalError(std::string_view message) const { g_window.displayFatalError(std::string(message)); }
