#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "framework/core/const.h"
#include "framework/stdext/quoted_format.h"

class LoggerLuaHooks;
class LoggerPlatformHooks;
namespace spdlog::sinks {
class sink;
}

struct LogMessage
{
    Fw::LogLevel level;
    std::string message;
    int64_t time; // seconds since 1970, taken when the line is written
};

// The engine's one logging service. Lines go to the console, the log file,
// a history of the last 1000 lines and the script hook. Once an owning
// thread is set (the logic thread while the loops run), lines from other
// threads are handed to it through g_dispatcher; fatal lines are written at
// once wherever they come from, since the caller must not carry on.
class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;

    static constexpr size_t MaxHistory = 1000;
    // A longer line is logged as its first bytes and its length; so is each
    // text argument of a formatted line longer than QuotedBytes.
    static constexpr size_t MaxLineBytes = 64 << 10;
    static constexpr size_t QuotedBytes = 4 << 10;

    Logger();
    ~Logger();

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
    void debug(fmt::format_string<A, Args...> f, A&& a, Args&&... args) { log(Fw::LogDebug, stdext::formatQuoted<QuotedBytes>(f, a, args...)); }
    template<typename A, typename... Args>
    void info(fmt::format_string<A, Args...> f, A&& a, Args&&... args) { log(Fw::LogInfo, stdext::formatQuoted<QuotedBytes>(f, a, args...)); }
    template<typename A, typename... Args>
    void warning(fmt::format_string<A, Args...> f, A&& a, Args&&... args) { log(Fw::LogWarning, stdext::formatQuoted<QuotedBytes>(f, a, args...)); }
    template<typename A, typename... Args>
    void error(fmt::format_string<A, Args...> f, A&& a, Args&&... args) { log(Fw::LogError, stdext::formatQuoted<QuotedBytes>(f, a, args...)); }
    template<typename A, typename... Args>
    void fatal(fmt::format_string<A, Args...> f, A&& a, Args&&... args) { log(Fw::LogFatal, stdext::formatQuoted<QuotedBytes>(f, a, args...)); }

    void traceError(std::string_view what) { logFunc(Fw::LogError, what, "void Logger::traceError(std::string_view)"); }
    void traceWarning(std::string_view what) { logFunc(Fw::LogWarning, what, "void Logger::traceWarning(std::string_view)"); }
    template<typename A, typename... Args>
    void traceError(fmt::format_string<A, Args...> f, A&& a, Args&&... args)
    {
        logFunc(Fw::LogError, stdext::formatQuoted<QuotedBytes>(f, a, args...), "void Logger::traceError(fmt::format_string<T ...>, Args&& ...)");
    }
    template<typename A, typename... Args>
    void traceDebug(fmt::format_string<A, Args...> f, A&& a, Args&&... args)
    {
        logFunc(Fw::LogDebug, stdext::formatQuoted<QuotedBytes>(f, a, args...), "void Logger::traceDebug(fmt::format_string<T ...>, Args&& ...)");
    }

    void setLevel(Fw::LogLevel level) { m_level.store(level); }
    Fw::LogLevel getLevel() const { return m_level.load(); }

    void setLogFile(std::string_view file);
    void setOnLog(OnLogCallback onLog);
    // Replays the history to the hook, oldest first, before returning.
    void fireOldMessages();

    // A copy: the history may grow on another thread meanwhile.
    std::deque<LogMessage> history() const;
    // A place in the stream of lines that stays put when old lines leave
    // the history, and the lines of the history written from it on.
    uint64_t historyMark() const;
    std::deque<LogMessage> historySince(uint64_t mark) const;

    // The thread that does all writing while set; -1 lets every thread write.
    void setOwningThread(int16_t threadId) { m_owningThread.store(threadId); }
    int16_t getOwningThread() const { return m_owningThread.load(); }

    // The layers above install these when they start; they must outlive the logger's use of them.
    void setLuaHooks(const LoggerLuaHooks* hooks) { m_luaHooks.store(hooks); }
    void setPlatformHooks(const LoggerPlatformHooks* hooks) { m_platformHooks.store(hooks); }

private:
    bool accepts(Fw::LogLevel level) const;
    // Posts the call to the owning thread when the caller is another thread.
    bool handOff(std::function<void()> call);
    void write(Fw::LogLevel level, std::string_view message);
    void runOnLog(Fw::LogLevel level, const std::string& message, int64_t time);
    // Called with the mutex held.
    void writeHistoryTo(spdlog::sinks::sink& sink) const;
    [[noreturn]] void endProcess(std::string_view message);
    void flushAll();

    // Guards the history, the plain file, the console and the hook, whichever
    // thread writes.
    mutable std::mutex m_mutex;
    std::deque<LogMessage> m_history;
    uint64_t m_historyLines = 0;
    bool m_historyWritten = false; // into a log file
    std::shared_ptr<const OnLogCallback> m_onLog;
    // Held through a pointer so the logger's users need no <fstream>.
    std::unique_ptr<std::ofstream> m_outFile;
    std::atomic<Fw::LogLevel> m_level{Fw::LogDebug};
    std::atomic<int16_t> m_owningThread{-1};
    std::atomic<const LoggerLuaHooks*> m_luaHooks{nullptr};
    std::atomic<const LoggerPlatformHooks*> m_platformHooks{nullptr};
};

extern Logger g_logger;
