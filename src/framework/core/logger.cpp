#include "framework/core/logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger_hooks.h"
#include "framework/stdext/string.h"
#include "framework/stdext/thread.h"
#include "framework/stdext/time.h"

Logger g_logger;

Logger::Logger() : m_outFile(std::make_unique<std::ofstream>()) {}

Logger::~Logger() = default;

namespace {

std::shared_ptr<spdlog::logger> g_processLogger;
std::shared_ptr<spdlog::sinks::basic_file_sink_mt> g_fileSink;
std::once_flag g_processLoggerOnce;
std::atomic<bool> g_fatal{false};
std::atomic<bool> g_ending{false};

// Set while this thread runs the onLog hook: lines it logs meanwhile are
// written but do not post the hook again, so a failing hook cannot feed itself.
thread_local bool t_inOnLog = false;

struct InOnLog
{
    bool previous = t_inOnLog;
    InOnLog() { t_inOnLog = true; }
    ~InOnLog() { t_inOnLog = previous; }
};

void createProcessLogger()
{
    std::call_once(g_processLoggerOnce, [] {
        try {
            auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
            sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v");
            auto logger = std::make_shared<spdlog::logger>("koravel", sink);
            logger->set_level(spdlog::level::trace);
            logger->flush_on(spdlog::level::warn);
            spdlog::set_default_logger(logger);
            g_processLogger = std::move(logger);
        } catch (...) {
            g_processLogger.reset();
        }
    });
}

// Levels above fatal (only scripts pass them) are written as info.
Fw::LogLevel writtenLevel(Fw::LogLevel level) { return level > Fw::LogFatal ? Fw::LogInfo : level; }

const char* consolePrefix(Fw::LogLevel level)
{
    switch (writtenLevel(level)) {
        case Fw::LogWarning: return "WARNING: ";
        case Fw::LogError: return "ERROR: ";
        case Fw::LogFatal: return "FATAL ERROR: ";
        default: return "";
    }
}

std::string cppTraceback(std::string_view function) { return fmt::format("\nat:\n\t[C++]: {}", function); }

} // namespace

bool Logger::accepts(Fw::LogLevel level) const
{
    return level > Fw::LogDebug && level >= m_level.load() && !(g_fatal.load() && level == Fw::LogInfo);
}

bool Logger::handOff(std::function<void()> call)
{
    const int16_t owner = m_owningThread.load();
    if (owner < 0 || static_cast<uint16_t>(owner) == stdext::getThreadId())
        return false;
    // Once the dispatcher refuses posts the line is better written here than lost.
    if (g_dispatcher.isDisabled())
        return false;
    g_dispatcher.addEvent(call);
    return true;
}

void Logger::log(Fw::LogLevel level, std::string_view message)
{
    if (!accepts(level))
        return;
    // A line that quotes a huge text is cut to a prefix and its length: the
    // history keeps a thousand lines, each written to every sink.
    std::string cut;
    if (message.size() > MaxLineBytes) {
        // Room for the "... (N bytes)" the excerpt ends with.
        cut = stdext::excerpt(message, MaxLineBytes - 64);
        message = cut;
    }
    if (level != Fw::LogFatal && handOff([this, level, text = std::string(message)] { log(level, text); }))
        return;
    write(level, message);
}

void Logger::write(Fw::LogLevel level, std::string_view message)
{
    createProcessLogger();

    const std::string text = g_processLogger ? std::string(message) : std::string(consolePrefix(level)).append(message);
    const int64_t time = stdext::time();
    std::shared_ptr<const OnLogCallback> onLog;
    {
        std::lock_guard lock(m_mutex);
        if (g_processLogger) {
            g_processLogger->log(static_cast<spdlog::level::level_enum>(writtenLevel(level)), "{}", text);
            if (writtenLevel(level) > Fw::LogWarning)
                g_processLogger->flush();
        } else {
            std::cout << text << std::endl;
        }
        if (m_outFile->is_open() && m_outFile->good()) {
            *m_outFile << text << '\n';
            m_outFile->flush();
        }
        m_history.push_back({level, text, time});
        ++m_historyLines;
        if (m_history.size() > MaxHistory)
            m_history.pop_front();
        if (!t_inOnLog)
            onLog = m_onLog;
    }

    // The hook never runs inside log: it is posted, so a script that logs
    // from its handler does not re-enter itself.
    if (onLog)
        g_dispatcher.addEvent([this, level, text, time] { runOnLog(level, text, time); });

    if (level == Fw::LogFatal)
        endProcess(message);
}

void Logger::runOnLog(Fw::LogLevel level, const std::string& message, int64_t time)
{
    std::shared_ptr<const OnLogCallback> onLog;
    {
        std::lock_guard lock(m_mutex);
        onLog = m_onLog;
    }
    if (!onLog)
        return;
    InOnLog guard;
    try {
        (*onLog)(level, message, time);
    } catch (const std::exception& e) {
        error("onLog hook failed: {}", e.what());
    }
}

void Logger::flushAll()
{
    if (g_processLogger)
        g_processLogger->flush();
    {
        std::lock_guard lock(m_mutex);
        if (m_outFile->is_open())
            m_outFile->flush();
    }
    std::fflush(nullptr);
}

void Logger::endProcess(std::string_view message)
{
    // A second fatal line while the first is ending the process (from a
    // static destructor, or another thread) ends it at once.
    if (g_ending.exchange(true)) {
        flushAll();
        std::_Exit(-1);
    }
    if (const LoggerPlatformHooks* platform = m_platformHooks.load())
        platform->displayFatalError(message);
    else
        std::fprintf(stderr, "FATAL ERROR\n%.*s\n", static_cast<int>(message.size()), message.data());
    g_fatal = true;
    flushAll();

    // A fatal line can come in the middle of start-up or of a loop, with
    // services still up and holding each other's objects: static destructors
    // would run over them in link order (a widget outliving the statistics it
    // reports to) or wait for pool threads. Everything worth keeping is
    // flushed, so the process ends at once.
    std::_Exit(-1);
}

void Logger::logFunc(Fw::LogLevel level, std::string_view message, std::string_view signature)
{
    if (!accepts(level))
        return;
    if (level != Fw::LogFatal &&
        handOff([this, level, text = std::string(message), sig = std::string(signature)] { logFunc(level, text, sig); }))
        return;

    std::string_view name = signature.substr(0, signature.find('('));
    if (const size_t space = name.rfind(' '); space != std::string_view::npos)
        name = name.substr(space + 1);

    std::string text(message);
    if (!name.empty()) {
        const LoggerLuaHooks* lua = m_luaHooks.load();
        if (lua && lua->getCallbackDepth() != 0)
            text += lua->traceback("", 1);
        const LoggerPlatformHooks* platform = m_platformHooks.load();
        text += platform ? platform->traceback(name, 1, 8) : cppTraceback(name);
    }
    log(level, text);
}

// The first log file also gets the lines written before it was opened (the
// start, the options, the work directory), so that a log sent with a report
// tells the whole run.
void Logger::writeHistoryTo(spdlog::sinks::sink& sink) const
{
    for (const LogMessage& entry : m_history) {
        const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(entry.time));
        const auto level = static_cast<spdlog::level::level_enum>(writtenLevel(entry.level));
        sink.log(spdlog::details::log_msg(time, spdlog::source_loc{}, g_processLogger->name(), level, entry.message));
    }
    sink.flush();
}

void Logger::setLogFile(std::string_view file)
{
    if (handOff([this, name = std::string(file)] { setLogFile(name); }))
        return;
    createProcessLogger();

    // File names stay UTF-8: that is what the file system takes here.
    const std::string path(file);
    if (g_processLogger) {
        std::string failure;
        {
            std::lock_guard lock(m_mutex);
            try {
                auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
                sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
                auto& sinks = g_processLogger->sinks();
                if (g_fileSink)
                    std::erase(sinks, std::static_pointer_cast<spdlog::sinks::sink>(g_fileSink));
                if (!m_historyWritten) {
                    writeHistoryTo(*sink);
                    m_historyWritten = true;
                }
                g_fileSink = sink;
                sinks.push_back(sink);
                g_processLogger->flush();
                return;
            } catch (const spdlog::spdlog_ex& e) {
                failure = e.what();
            }
        }
        error("Unable to save log to '{}' using spdlog: {}", path, failure);
    }

    bool opened;
    {
        std::lock_guard lock(m_mutex);
        if (m_outFile->is_open())
            m_outFile->close();
        m_outFile->clear();
        m_outFile->open(path, std::ios::out | std::ios::app);
        opened = m_outFile->is_open() && m_outFile->good();
        if (opened)
            m_outFile->flush();
        else
            m_outFile->setstate(std::ios::failbit);
    }
    if (!opened)
        error("Unable to save log to '{}'", path);
}

void Logger::setOnLog(OnLogCallback onLog)
{
    auto callback = onLog ? std::make_shared<const OnLogCallback>(std::move(onLog)) : nullptr;
    std::lock_guard lock(m_mutex);
    m_onLog = std::move(callback);
}

void Logger::fireOldMessages()
{
    std::shared_ptr<const OnLogCallback> onLog;
    std::deque<LogMessage> lines;
    {
        std::lock_guard lock(m_mutex);
        onLog = m_onLog;
        if (onLog)
            lines = m_history; // the hook may log, which changes the history
    }
    if (!onLog)
        return;
    InOnLog guard;
    for (const LogMessage& line : lines)
        (*onLog)(line.level, line.message, line.time);
}

std::deque<LogMessage> Logger::history() const
{
    std::lock_guard lock(m_mutex);
    return m_history;
}

uint64_t Logger::historyMark() const
{
    std::lock_guard lock(m_mutex);
    return m_historyLines;
}

std::deque<LogMessage> Logger::historySince(uint64_t mark) const
{
    std::lock_guard lock(m_mutex);
    const uint64_t newer = m_historyLines > mark ? m_historyLines - mark : 0;
    const auto kept = static_cast<std::ptrdiff_t>(std::min<uint64_t>(newer, m_history.size()));
    return std::deque<LogMessage>(m_history.end() - kept, m_history.end());
}
