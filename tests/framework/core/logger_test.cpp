/*
 * Checks what the logger keeps in its history, writes to the console and log file, and passes to
 * its hook, and how a fatal error ends the process. Most tests use a local Logger and read the
 * result back through history() or from the file. Hook calls and lines from threads that do not
 * own the logger travel through g_dispatcher, so those tests call init first and see the effect
 * only after poll. The fatal tests use the process-wide g_logger and run in a child process,
 * because the call does not return.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/logger_hooks.h"
#include "framework/core/worker_pool.h"
#include "framework/stdext/thread.h"

namespace fs = std::filesystem;
using testing::ElementsAre;

namespace {

// Gives the bare texts, oldest first, without level or time, so that tests can compare whole
// histories.
std::vector<std::string> messages(const Logger& logger)
{
    std::vector<std::string> out;
    for (const LogMessage& line : logger.history())
        out.push_back(line.message);
    return out;
}

// A file that cannot be opened gives an empty list. Tests call this while the logger still has the
// file open, so they see only lines that have been flushed.
std::vector<std::string> readLines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The process id in the directory name keeps test processes running side by side apart. Within one
// process the same name gives the same file, so each test picks names of its own.
fs::path tempPath(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("zaret-logger-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

struct LevelCase
{
    Fw::LogLevel minimum;
    Fw::LogLevel line;
    bool written;
};

// Lowering the minimum to LogFine still brings in no fine or debug line; info is the lowest level
// that gets through here. A level outside the named ones, 7, passes an info minimum.
TEST(Logger, LevelFilter)
{
    const LevelCase cases[] = {
        {Fw::LogFine, Fw::LogFine, false},   {Fw::LogFine, Fw::LogDebug, false},   {Fw::LogFine, Fw::LogInfo, true},
        {Fw::LogDebug, Fw::LogWarning, true}, {Fw::LogError, Fw::LogWarning, false}, {Fw::LogError, Fw::LogInfo, false},
        {Fw::LogError, Fw::LogError, true},  {Fw::LogInfo, static_cast<Fw::LogLevel>(7), true},
    };
    for (const LevelCase& c : cases) {
        // A fresh logger for each case makes the history size, 0 or 1, the whole answer.
        Logger logger;
        logger.setLevel(c.minimum);
        logger.log(c.line, "line");
        EXPECT_EQ(logger.history().size(), c.written ? 1u : 0u) << "minimum " << int(c.minimum) << " line " << int(c.line);
    }
    Logger logger;
    logger.log(static_cast<Fw::LogLevel>(7), "scripted level");
    EXPECT_EQ(logger.history().front().level, 7) << "the history keeps the level as given";
}

TEST(Logger, HistoryKeepsTheLastThousandLines)
{
    Logger logger;
    for (int i = 0; i <= 1000; ++i)
        logger.info("line {}", i);
    const auto history = logger.history();
    ASSERT_EQ(history.size(), 1000u);
    EXPECT_EQ(history.front().message, "line 1");
    EXPECT_EQ(history.back().message, "line 1000");
    // In seconds since 1970 this bound lies in September 2020, so a time left at zero fails.
    EXPECT_GT(history.back().time, 1'600'000'000);
}

TEST(Logger, ForeignThreadLinesWaitForTheOwningThread)
{
    g_dispatcher.init();
    Logger logger;
    std::thread([&] { logger.info("start-up worker"); }).join();
    EXPECT_THAT(messages(logger), ElementsAre("start-up worker")) << "no owner yet: written at once";

    // From here on this thread owns the logger. What other threads ask of it, setLogFile included,
    // waits in the dispatcher.
    logger.setOwningThread(static_cast<int16_t>(stdext::getThreadId()));
    std::thread([&] {
        logger.info("worker one");
        logger.traceError("worker two");
        logger.setLogFile(tempPath("handed-off.log").string());
    }).join();
    logger.info("owner");
    // The owner's line overtakes the two worker lines written before it, since those enter the
    // history only when poll runs.
    EXPECT_THAT(messages(logger), ElementsAre("start-up worker", "owner"));
    g_dispatcher.poll();
    EXPECT_THAT(messages(logger), ElementsAre("start-up worker", "owner", "worker one", "worker two\nat:\n\t[C++]: Logger::traceError"));
    // Reaches the file only if poll also ran the worker's setLogFile. Being a warning, it is
    // flushed at once and can be read back while the logger is open.
    logger.warning("into the file");
    // Only the last line is compared, because the first log file also begins with the lines logged
    // before it was opened.
    const auto lines = readLines(tempPath("handed-off.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), testing::EndsWith("[warning] into the file"));
}

// The first log file begins with the lines written before it was opened, as
// they would have stood in it; a later file gets only what follows.
TEST(Logger, TheFirstLogFileBeginsWithTheLinesBeforeIt)
{
    const fs::path first = tempPath("first-of-run.log"), second = tempPath("second-of-run.log");
    Logger logger;
    logger.info("started");
    logger.warning("careful");
    logger.setLogFile(first.string());
    logger.error("after");
    logger.setLogFile(second.string());
    logger.warning("later"); // flushed at once, as info lines are not

    // Captures level and text after a timestamp with milliseconds, so the replayed lines must have
    // the same layout as the line logged directly.
    const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[(\w+)\] (.*))");
    std::vector<std::string> seen;
    for (const std::string& text : readLines(first)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        seen.push_back(m[1].str() + " " + m[2].str());
    }
    EXPECT_THAT(seen, ElementsAre("info started", "warning careful", "error after"));
    const auto later = readLines(second);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_THAT(later[0], testing::EndsWith("[warning] later"));
}

TEST(Logger, OnLogIsPostedNeverCalledInsideLog)
{
    g_dispatcher.init();
    Logger logger;
    std::vector<std::tuple<int, std::string>> seen;
    logger.setOnLog([&](Fw::LogLevel level, std::string_view text, int64_t time) {
        EXPECT_GT(time, 0);
        seen.emplace_back(level, std::string(text));
    });
    logger.warning("first");
    logger.error("second");
    // Both lines are already logged, but the hook's calls still sit in the dispatcher. This lets a
    // hook log without re-entering the log call that caused it.
    EXPECT_TRUE(seen.empty());
    g_dispatcher.poll();
    // 3 and 4 are the numeric values of the warning and error levels.
    EXPECT_THAT(seen, ElementsAre(std::tuple(3, "first"), std::tuple(4, "second")));
}

TEST(Logger, FailingOnLogDoesNotFeedItself)
{
    g_dispatcher.init();
    Logger logger;
    int calls = 0;
    // The hook logs a line and then fails, which adds a second line. Both belong in the history,
    // but posting either back to the hook would start an endless chain.
    logger.setOnLog([&](Fw::LogLevel, std::string_view text, int64_t) {
        ++calls;
        logger.error("hook saw '{}'", text);
        throw std::runtime_error("hook broke");
    });
    logger.info("trigger");
    // Several polls give a wrongly posted line the chance to reach the hook, which would raise
    // calls above 1.
    for (int i = 0; i < 5; ++i)
        g_dispatcher.poll();
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(messages(logger), ElementsAre("trigger", "hook saw 'trigger'", "onLog hook failed: hook broke"));
}

TEST(Logger, FireOldMessagesReplaysAStableCopy)
{
    g_dispatcher.init();
    Logger logger;
    logger.fireOldMessages(); // no hook: nothing happens
    logger.info("a");
    logger.warning("b");
    std::vector<std::string> replayed;
    // The hook logs during the replay, so the history grows while it is being replayed. Working on
    // a copy keeps the replay to "a" and "b".
    logger.setOnLog([&](Fw::LogLevel, std::string_view text, int64_t) {
        replayed.emplace_back(text);
        logger.info("logged from the hook");
    });
    logger.fireOldMessages();
    // The replay calls the hook directly, so both texts are there before any poll.
    EXPECT_THAT(replayed, ElementsAre("a", "b"));
    g_dispatcher.poll();
    EXPECT_THAT(replayed, ElementsAre("a", "b")) << "lines the hook logged are not posted back to it";
    // "a" and "b", plus one line from the hook for each of them.
    EXPECT_EQ(logger.history().size(), 4u);
}

// Stands in for the Lua side. The depth tells the logger whether a Lua callback is running, and
// the traceback prints the level it was asked for so that a test can check it.
class FakeLua : public LoggerLuaHooks
{
public:
    int32_t depth = 0;
    int32_t getCallbackDepth() const override { return depth; }
    std::string traceback(std::string_view message, int32_t level) const override
    {
        return fmt::format("{}\nstack traceback:\n\t[lua level {}]", message, level);
    }
};

TEST(Logger, TraceLinesCarryTheTracebacks)
{
    Logger logger;
    FakeLua lua;
    logger.traceError("plain");
    logger.setLuaHooks(&lua);
    logger.traceWarning("outside lua");
    lua.depth = 2;
    logger.traceError("inside {}", "lua");
    // An empty function name leaves out both tracebacks, even though the Lua depth is still 2.
    logger.logFunc(Fw::LogError, "no name", "");
    EXPECT_THAT(messages(logger), ElementsAre("plain\nat:\n\t[C++]: Logger::traceError", "outside lua\nat:\n\t[C++]: Logger::traceWarning",
                                              "inside lua\nstack traceback:\n\t[lua level 1]\nat:\n\t[C++]: Logger::traceError", "no name"));
}

TEST(Logger, LogFileLinesAndSwitching)
{
    const fs::path first = tempPath("first.log"), second = tempPath("second.log");
    // Both files start with old text, so finding a single line in each later shows that opening a
    // log file empties it.
    std::ofstream(first) << "old content\n";
    std::ofstream(second) << "old content\n";

    Logger logger;
    logger.setLogFile(first.string());
    // The braces must come out as written: a text without arguments is not treated as a format
    // string.
    logger.warning("to {first}");
    logger.setLogFile(second.string());
    logger.error("to second");

    const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[(\w+)\] (.*))");
    const auto firstLines = readLines(first), secondLines = readLines(second);
    ASSERT_EQ(firstLines.size(), 1u);
    ASSERT_EQ(secondLines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(firstLines[0], m, line)) << firstLines[0];
    EXPECT_EQ(m[1], "warning");
    EXPECT_EQ(m[2], "to {first}");
    ASSERT_TRUE(std::regex_match(secondLines[0], m, line)) << secondLines[0];
    EXPECT_EQ(m[1], "error");
    EXPECT_THAT(messages(logger), ElementsAre("to {first}", "to second")) << "the history holds the bare text";
}

TEST(Logger, UnwritableLogFileIsReported)
{
    // A regular file stands where a directory would be needed, so the path below it cannot be
    // created. The failure gives two lines, one with the reason and one without.
    const fs::path blocker = tempPath("not-a-dir");
    std::ofstream(blocker) << "x";
    const std::string path = (blocker / "sub" / "log.txt").string();
    Logger logger;
    logger.setLogFile(path);
    const auto lines = messages(logger);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], testing::StartsWith("Unable to save log to '" + path + "' using spdlog: "));
    EXPECT_EQ(lines[1], "Unable to save log to '" + path + "'");
}

// Standard output captured is not a terminal: no colour codes reach it
// (the program tests see the colour on a terminal).
TEST(Logger, ConsoleLinePattern)
{
    Logger logger;
    logger.info("warm up"); // the process logger exists before the capture
    testing::internal::CaptureStdout();
    logger.warning("careful");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[warning\] careful\r?\n)");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
}

class FakePlatform : public LoggerPlatformHooks
{
public:
    std::string traceback(std::string_view function, int32_t, int32_t) const override { return fmt::format("\nat:\n\t[C++]: {}", function); }
    // Death tests match their pattern against the child's standard error, so the fake message box
    // prints there.
    void displayFatalError(std::string_view message) const override { fmt::print(stderr, "box shows <{}>\n", message); }
};

class LoggerFatal : public testing::Test
{
protected:
    // The threadsafe style starts the test program afresh for each death test. A plain fork would
    // copy only the calling thread and leave the pool without its workers.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LoggerFatal, FromTheMainThreadExitsWith255)
{
    EXPECT_EXIT(g_logger.fatal("the end"), testing::ExitedWithCode(255), "FATAL ERROR\nthe end");
}

// The child's main thread only sleeps, so the exit must come from the pool task. Without one, the
// sleep ends, the statement returns and the test fails.
TEST_F(LoggerFatal, FromAPoolTaskExitsWithoutHanging)
{
    EXPECT_EXIT(
        {
            g_asyncPool->detachTask([] { g_logger.fatal("pool end"); });
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        testing::ExitedWithCode(255), "pool end");
}

TEST_F(LoggerFatal, FromTheLogicTaskWhileItOwnsTheLogger)
{
    // The pool deletion would wait for this very task; the exit must not.
    EXPECT_EXIT(
        {
            static FakePlatform platform;
            g_dispatcher.init();
            g_logger.setPlatformHooks(&platform);
            g_asyncPool->detachTask([] {
                // The pool task makes its own thread the owner, so fatal runs there as it would in
                // the logic task.
                g_logger.setOwningThread(static_cast<int16_t>(stdext::getThreadId()));
                g_logger.fatal("logic end");
            });
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        testing::ExitedWithCode(255), "box shows <logic end>");
}

// The owner sleeps and does not poll. A fatal line posted to it would wait unseen, so the worker
// has to end the process itself.
TEST_F(LoggerFatal, FromAForeignThreadIsNotHandedOff)
{
    EXPECT_EXIT(
        {
            g_dispatcher.init();
            g_logger.setOwningThread(static_cast<int16_t>(stdext::getThreadId()));
            std::thread([] { g_logger.fatal("worker end"); }).join();
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        testing::ExitedWithCode(255), "worker end");
}

} // namespace
