// SIGINT and SIGTERM on a real client (issue 82 row 13): the first asks for an
// orderly close, which runs on the logic thread; a second one ends the
// process at once, whatever that thread is doing.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/platform/x11_test_display.h"
#include "program_helpers.h"

namespace {

const std::string ProgramBinary = ZARET_BINARY;

struct StuckClient
{
    const char* what;
    // init.lua: writes the file "ready" once the client is where the first
    // signal must find it, then keeps the logic thread from ever closing.
    const char* script;
    int signal;
};

// Writes "started" at once and "ready" when asked, into the work directory (the write directory of these runs).
const std::string Ready = "g_resources.setWriteDir(g_resources.getWorkDir())\n"
                          "g_resources.writeFileContents('started', 'yes')\n"
                          "local function ready() g_resources.writeFileContents('ready', 'yes') end\n";

const StuckClient StuckClients[] = {
    {"a script stuck in a loop", "ready()\nwhile true do end\n", SIGTERM},
    {"a script stuck in a loop", "ready()\nwhile true do end\n", SIGINT},
    // The first signal's close reaches onClose, which refuses it.
    {"a refused close", "function g_app.onClose() ready() return true end\n", SIGTERM},
    {"a refused close", "function g_app.onClose() ready() return true end\n", SIGINT},
    // The stop is in progress and hangs: the first signal only arms the next.
    {"a stop that hangs", "function g_app.onRun() g_app.exit() end\n"
                          "function g_app.onTerminate() ready() while true do end end\n",
     SIGTERM},
};

bool fileExists(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Leaves an ended child to be reaped by waitProgram.
bool running(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

TEST(Signals, ASecondSignalEndsTheProcessAtOnce)
{
    // Held open, so that the shared display is up when the programs connect.
    const xtest::TestDisplay display;
    ASSERT_NE(display.get(), nullptr) << "cannot open the X display";
    for (const StuckClient& client : StuckClients) {
        SCOPED_TRACE(std::string(client.what) + ", signal " + std::to_string(client.signal));
        TempTree tree;
        tree.write("init.lua", Ready + client.script);
        const auto outputFile = tree.path() / "output";
        const std::map<std::string, std::string> env{{"HOME", (tree.path() / "home").string()},
                                                     {"XDG_DATA_HOME", (tree.path() / "home/data").string()}};
        pid_t pid = startProgram({ProgramBinary}, tree.path(), env, outputFile);
        struct KillOnEarlyExit
        {
            pid_t& pid;
            ~KillOnEarlyExit()
            {
                if (pid > 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            }
        } guard{pid};

        const auto waitFor = [&](const char* name) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * slowFactor());
            while (!fileExists(tree.path() / name) && running(pid) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return fileExists(tree.path() / name);
        };
        // The handlers are in place before init.lua runs.
        ASSERT_TRUE(waitFor("started")) << waitProgram(pid, outputFile, std::chrono::seconds(1)).output;
        // The refused close needs the first signal before it is ready.
        const bool readyBeforeSignal = std::string(client.what) != "a refused close";
        if (!readyBeforeSignal)
            kill(pid, client.signal);
        ASSERT_TRUE(waitFor("ready")) << waitProgram(pid, outputFile, std::chrono::seconds(1)).output;
        if (readyBeforeSignal)
            kill(pid, client.signal);

        // The first signal leaves the client as it is.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 * slowFactor()));
        ASSERT_TRUE(running(pid)) << "the first signal ended the client";

        kill(pid, client.signal);
        const auto sent = std::chrono::steady_clock::now();
        const ProgramResult run = waitProgram(pid, outputFile, std::chrono::seconds(10));
        pid = 0;
        EXPECT_EQ(run.status, 128 + client.signal) << run.output;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5 * slowFactor()));
    }
}

} // namespace
