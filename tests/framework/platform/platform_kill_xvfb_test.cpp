#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "framework/platform/platform.h"
#include "x11_test_display.h"

// Xlib last: its macros clash with other headers.
#include <X11/Xutil.h>

extern char** environ;

namespace {

// A process of the test's own that lives until it is signalled.
class Sleeper
{
public:
    Sleeper()
    {
        char program[] = "/bin/sleep";
        char seconds[] = "60";
        char* argv[] = {program, seconds, nullptr};
        if (posix_spawn(&m_pid, program, nullptr, nullptr, argv, environ) != 0)
            m_pid = 0;
    }
    ~Sleeper()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    pid_t pid() const { return m_pid; }
    // The signal that ended it, waiting up to two seconds; none while it lives.
    std::optional<int> endedBy()
    {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    bool stillRunning()
    {
        int status = 0;
        return waitpid(m_pid, &status, WNOHANG) == 0;
    }

private:
    pid_t m_pid = 0;
    bool m_reaped = false;
};

// A top-level window of a class no other window has, claiming the pid and,
// when given, the machine its client runs on.
Window makeClaimingWindow(Display* display, const std::string& windowClass, pid_t pid, const char* machine)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XClassHint hint{};
    std::string name = windowClass;
    hint.res_name = name.data();
    hint.res_class = name.data();
    XSetClassHint(display, window, &hint);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const unsigned long value = static_cast<unsigned long>(pid);
    XChangeProperty(display, window, pidAtom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    if (machine) {
        XTextProperty text{};
        char* list[] = {const_cast<char*>(machine)};
        if (XStringListToTextProperty(list, 1, &text)) {
            XSetWMClientMachine(display, window, &text);
            XFree(text.value);
        }
    }
    XSync(display, False);
    return window;
}

std::string localHost()
{
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    return host;
}

} // namespace

// A window's _NET_WM_PID names a process only on the machine the window's
// client runs on: a remote client's window of the same class must not make
// the client signal whatever local process has that number.
TEST(PlatformKill, OnlyAWindowOfThisHostHasItsProcessSignalled)
{
    const xtest::TestDisplay display;
    if (!display.get())
        GTEST_SKIP() << "no X display";
    const std::string host = localHost();
    ASSERT_FALSE(host.empty());

    const struct
    {
        const char* what;
        std::optional<std::string> machine;
        bool killed;
    } cases[] = {
        {"a client on another host", std::string("elsewhere.invalid"), false},
        {"a client that names no host", std::nullopt, false},
        {"a client on this host", host, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sleeper sleeper;
        ASSERT_GT(sleeper.pid(), 0);
        const std::string windowClass = "ZaretKillTest" + std::to_string(::getpid()) + "_" + std::to_string(n++);
        const Window window = makeClaimingWindow(display, windowClass, sleeper.pid(), c.machine ? c.machine->c_str() : nullptr);

        EXPECT_TRUE(g_platform.isProcessRunning(windowClass));
        EXPECT_EQ(g_platform.killProcess(windowClass), c.killed);
        if (c.killed)
            EXPECT_EQ(sleeper.endedBy(), std::optional<int>(SIGTERM));
        else
            EXPECT_TRUE(sleeper.stillRunning()) << "an unrelated local process with the window's pid";
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    EXPECT_FALSE(g_platform.killProcess("ZaretKillTestNoSuchClass"));
}
