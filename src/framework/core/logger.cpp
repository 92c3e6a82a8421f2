#include "framework/core/logger.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "framework/stdext/time.h"

Logger g_logger;

namespace {

constexpr size_t MaxHistory = 1000;

std::shared_ptr<spdlog::logger> g_processLogger;
std::shared_ptr<spdlog::sinks::basic_file_sink_mt> g_fileSink;
std::once_flag g_processLoggerOnce;
bool g_fatal = false;

void createProcessLogger()
{
    std::call_once(g_processLoggerOnce, [] {
        try {
            auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::always);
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

} // namespace

void Logger::log(Fw::LogLevel level, std::string_view message)
{
    if (level <= Fw::LogDebug || level < m_level || (g_fatal && level == Fw::LogInfo))
        return;

    createProcessLogger();

    std::string text = g_processLogger ? std::string(message) : std::string(consolePrefix(level)) + std::string(message);
    if (g_processLogger) {
        g_processLogger->log(static_cast<spdlog::level::level_enum>(writtenLevel(level)), "{}", text);
        if (writtenLevel(level) > Fw::LogWarning)
            g_processLogger->flush();
    } else {
        std::cout << text << std::endl;
    }

    if (m_outFile.is_open() && m_outFile.good()) {
        m_outFile << text << std::endl;
    }

    m_history.push_back({level, text, stdext::time()});
    if (m_history.size() > MaxHistory)
        m_history.pop_front();

    if (level == Fw::LogFatal) {
        g_fatal = true;
        std::fflush(nullptr);
        std::exit(-1);
    }
}

void Logger::logFunc(Fw::LogLevel level, std::string_view message, std::string_view signature)
{
    std::string_view name = signature.substr(0, signature.find('('));
    if (const size_t space = name.rfind(' '); space != std::string_view::npos)
        name = name.substr(space + 1);
    std::string text(message);
    if (!name.empty())
        text += fmt::format("\nat:\n\t[C++]: {}", name);
    log(level, text);
}

void Logger::setLogFile(std::string_view file)
{
    createProcessLogger();
    const std::string path(file);
    if (g_processLogger) {
        try {
            auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
            sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
            auto& sinks = g_processLogger->sinks();
            if (g_fileSink)
                std::erase(sinks, std::static_pointer_cast<spdlog::sinks::sink>(g_fileSink));
            g_fileSink = sink;
            sinks.push_back(sink);
            g_processLogger->flush();
            return;
        } catch (const spdlog::spdlog_ex& e) {
            error("Unable to save log to '{}' using spdlog: {}", path, e.what());
        }
    }
    m_outFile.open(path, std::ios::out | std::ios::app);
    if (m_outFile.is_open() && m_outFile.good()) {
        m_outFile.flush();
        return;
    }
    error("Unable to save log to '{}'", path);
}

void Logger::fireOldMessages()
{
    if (!m_onLog)
        return;
    for (const auto& line : m_history)
        m_onLog(line.level, line.message, line.time);
}
