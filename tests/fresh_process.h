#pragma once

// For the few tests of a path the client takes once per process (the first
// id a counter hands out, what happens at process exit): the test runs its
// body again, alone, in a child process of the same executable.
//
//   TEST(Suite, Name)
//   {
//       if (!inFreshProcess()) {
//           EXPECT_EQ(runInFreshProcess(), 0);
//           return;
//       }
//       ... the body, in the child ...
//   }
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_environment.h"

namespace fresh_process {

inline constexpr const char* Variable = "ZARET_FRESH_PROCESS";

inline std::string currentTestName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

} // namespace fresh_process

// True in the child that runInFreshProcess started for the running test.
inline bool inFreshProcess()
{
    const char* value = std::getenv(fresh_process::Variable);
    return value && value == fresh_process::currentTestName();
}

// True in a child started for the named test ("Suite.Name"), also before
// main: a static initialiser may prepare what must come before the globals.
inline bool isFreshProcessFor(const char* testName)
{
    const char* value = std::getenv(fresh_process::Variable);
    return value && std::string(value) == testName;
}

// Runs the current test alone in a child of this executable and returns its
// exit status: 0 when the body passed and the process ended cleanly, the
// signal number plus 128 when it was killed, -1 when it did not end within
// the time given (it is killed then) or could not be started.
inline int runInFreshProcess(std::chrono::seconds limit = std::chrono::seconds(60))
{
    const std::string name = fresh_process::currentTestName();
    const std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + name, "--gtest_brief=1"};
    const std::vector<std::string> env = childEnvironment({{fresh_process::Variable, name}});
    std::vector<char*> argv = execVector(args);
    std::vector<char*> envp = execVector(env);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
