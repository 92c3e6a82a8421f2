#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "framework/core/const.h"

struct LogMessage
{
    Fw::LogLevel level;
    std::string message;
    int64_t time; // seconds since 1970, taken when the line is written
};

// The engine's one logging service. Lines go to the console, the log file,
// a history of the last 1000 lines and the script hook.
class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;

    void log(Fw::LogLevel level, std::string_view message);
    void logFunc(Fw::LogLevel level, std::string_view message, std::string_view signature);

    void fine(std::string_view what) { log(Fw::LogFine, what); }
    void debug(std::string_view what) { log(Fw::LogDebug, what); }
    void info(std::string_view what) { log(Fw::LogInfo, what); }
    void warning(std::string_view what) { log(Fw::LogWarning, what); }
    void error(std::string_view what) { log(Fw::LogError, what); }
    void fatal(std::string_view what) { log(Fw::LogFatal, what); }

    // Formatted forms take at least one argument, so a plain text never goes
    // through the formatter and its braces stay as they are.
    template<typename A, typename... Args>
    void debug(fmt::format_string<A, Args...> f, A&& a, Args&&... args) { log(Fw::LogDebug, fmt::format(f, std::forward<A>(a), std::forward<Args>(args)...)); }
    template<typename A, typename... Args>
    void info(fmt::format_string<A, Args...> f, A&& a, Args&&... args) { log(Fw::LogInfo, fmt::format(f, std::forward<A>(a), std::forward<Args>(args)...)); }
    template<typename A, typename... Args>
    void warning(fmt::format_string<A, Args...> f, A&& a, Args&&... args) { log(Fw::LogWarning, fmt::format(f, std::forward<A>(a), std::forward<Args>(args)...)); }
    template<typename A, typename... Args>
    void error(fmt::format_string<A, Args...> f, A&& a, Args&&... args) { log(Fw::LogError, fmt::format(f, std::forward<A>(a), std::forward<Args>(args)...)); }
    template<typename A, typename... Args>
    void fatal(fmt::format_string<A, Args...> f, A&& a, Args&&... args) { log(Fw::LogFatal, fmt::format(f, std::forward<A>(a), std::forward<Args>(args)...)); }

    void traceError(std::string_view what) { logFunc(Fw::LogError, what, "void Logger::traceError(std::string_view)"); }
    void traceWarning(std::string_view what) { logFunc(Fw::LogWarning, what, "void Logger::traceWarning(std::string_view)"); }
    template<typename A, typename... Args>
    void traceError(fmt::format_string<A, Args...> f, A&& a, Args&&... args)
    {
        logFunc(Fw::LogError, fmt::format(f, std::forward<A>(a), std::forward<Args>(args)...), "void Logger::traceError(fmt::format_string<T ...>, Args&& ...)");
    }
    template<typename A, typename... Args>
    void traceDebug(fmt::format_string<A, Args...> f, A&& a, Args&&... args)
    {
        logFunc(Fw::LogDebug, fmt::format(f, std::forward<A>(a), std::forward<Args>(args)...), "void Logger::traceDebug(fmt::format_string<T ...>, Args&& ...)");
    }

    void setLevel(Fw::LogLevel level) { m_level = level; }
    Fw::LogLevel getLevel() const { return m_level; }

    void setLogFile(std::string_view file);
    void setOnLog(OnLogCallback onLog) { m_onLog = std::move(onLog); }
    void fireOldMessages();

    const std::deque<LogMessage>& history() const { return m_history; }

private:
    std::deque<LogMessage> m_history;
    OnLogCallback m_onLog;
    std::ofstream m_outFile;
    Fw::LogLevel m_level = Fw::LogDebug;
};

extern Logger g_logger;
