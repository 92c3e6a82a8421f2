/*
 * Runs the global g_platform against the real Linux system: its identity, child processes, the
 * opening of addresses and folders, file operations and machine descriptions. The tests share that
 * one object, so the test that swaps in its own shell opener hands the old one back when it ends.
 * Results that arrive later, from a child process or a deferred event, are awaited in loops with
 * an upper limit, so a failure shows as a failed check and not as a hang.
 */
#include <gtest/gtest.h>

#include "framework/core/clock.h"

#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/core/event_dispatcher.h"
#include "framework/platform/platform.h"

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test processes running side by side apart. Tests in one process
// reuse the same path, which works because the destructor empties it first, also when an ASSERT
// leaves the test early.
struct ScratchDir
{
    fs::path path = fs::temp_directory_path() / ("platform_test_" + std::to_string(::getpid()));
    ScratchDir() { fs::create_directories(path); }
    ~ScratchDir() { fs::remove_all(path); }
};

} // namespace

TEST(Platform, IdentityIsALinuxDesktop)
{
    // The placeholder must not survive init: the first entry has to name the running test program
    // instead.
    std::vector<std::string> args{"stale"};
    g_platform.init(args);
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0], "stale");
    EXPECT_NE(args[0].find("platform_test"), std::string::npos);
    EXPECT_TRUE(g_platform.isDesktop());
    EXPECT_FALSE(g_platform.isMobile());
    EXPECT_EQ(g_platform.getDevice(), (Platform::Device{Platform::Desktop, Platform::Linux}));
    EXPECT_EQ(g_platform.getOSName(), "Linux");

    // A write to a closed pipe fails with EPIPE instead of killing the process.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end gone the write would raise SIGPIPE, whose default action ends the process,
    // so merely reaching the next check shows that init changed that.
    close(fds[0]);
    const char byte = 'x';
    EXPECT_EQ(write(fds[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);

    // Each number is read once as a device and once as a system, so a row may be named in one and
    // not in the other: 3 is "" as a device but "macos" as a system, and 9 is "" in both.
    struct Case
    {
        int value;
        const char* device;
        const char* os;
    } cases[] = {{0, "desktop", "linux"}, {1, "desktop", "windows"}, {2, "mobile", "linux"}, {3, "", "macos"},
                 {4, "console", "android"}, {5, "", "ios"}, {9, "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(g_platform.getDeviceShortName(Platform::DeviceType(c.value)), c.device) << c.value;
        EXPECT_EQ(g_platform.getOsShortName(Platform::OperatingSystem(c.value)), c.os) << c.value;
    }
    // The lookup is case-sensitive, so the text getOSName returns, "Linux", is not a name it
    // accepts.
    EXPECT_EQ(Platform::osFromName("linux"), Platform::Linux);
    EXPECT_EQ(Platform::osFromName("Linux"), Platform::OsUnknown);
    EXPECT_EQ(Platform::getDeviceTypeByShortName("console"), Platform::Console);
    EXPECT_EQ(Platform::deviceTypeFromName("browser"), Platform::DeviceUnknown);
}

TEST(Platform, SpawnedProgramGetsItsArgumentsUnchanged)
{
    ScratchDir dir;
    const std::string out = (dir.path / "argv").string();
    const std::vector<std::string> passed{"a", "b c", "\"quoted\"", "-dash", "$HOME", "x; rm -rf y", ""};
    // After -c and the script, sh takes the next argument as $0, here the output path, and the
    // rest as "$@". Each argument is written with a NUL behind it, and the rename at the end means
    // the file never appears half written under its final name.
    std::vector<std::string> args{"-c", "printf '%s\\0' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out};
    args.insert(args.end(), passed.begin(), passed.end());
    ASSERT_TRUE(g_platform.spawnProcess("/bin/sh", args));
    // The spawn does not wait for the child, so the file is given up to 500 x 10 ms, five seconds,
    // to appear.
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out, std::ios::binary);
    std::vector<std::string> got;
    std::string arg;
    // Splitting at NUL keeps spaces and quotes as they are, and the empty last argument still
    // counts as one entry.
    while (std::getline(in, arg, '\0'))
        got.push_back(arg);
    EXPECT_EQ(got, passed);
    EXPECT_FALSE(g_platform.spawnProcess((dir.path / "missing").string(), {}));
}

TEST(Platform, UrlsAndFoldersReachTheOpenerAsOneSafeArgument)
{
    // Declared before the guard below, so it is destroyed after it: the recorder that refers to
    // this vector is uninstalled first.
    std::vector<std::string> opened;
    // The real opener comes back at the end, and a deferred open still
    // waiting then is dropped with the dispatcher, not run by a later test.
    struct Restore
    {
        // Filled with the opener that setShellOpener returns when the recorder replaces it.
        Platform::ShellOpener real;
        bool dispatcherWasOpen = !g_dispatcher.isDisabled();
        ~Restore()
        {
            // This comes before the real opener returns, since the test's last deferred openUrl
            // leaves an event waiting that must not reach it.
            g_dispatcher.shutdown();
            if (dispatcherWasOpen)
                g_dispatcher.init();
            g_platform.setShellOpener(std::move(real));
        }
    } restore{g_platform.setShellOpener([&](const std::string& t) { opened.push_back(t); return true; })};
    if (!restore.dispatcherWasOpen)
        g_dispatcher.init();
    struct Case
    {
        const char* given;
        const char* opened;
    } cases[] = {
        {"example.com", "http://example.com"},
        {"https://example.com/a?b", "https://example.com/a?b"},
        {"HTTP://Example.com", "HTTP://Example.com"},
        {"file:///etc/passwd?x=http://a", "http://file:///etc/passwd?x=http://a"},
        {"/home/u/run.sh http://a", "http:///home/u/run.sh http://a"},
        {"-x", "http://-x"},
        {"", "http://"},
    };
    for (const auto& c : cases) {
        opened.clear();
        EXPECT_TRUE(g_platform.openUrl(c.given, true));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], c.opened);
    }
    opened.clear();
    // A path that looks like an option is refused before the opener sees it, so the list below
    // holds just the second path, its space intact.
    EXPECT_FALSE(g_platform.openDir("--help", true));
    EXPECT_TRUE(g_platform.openDir("/tmp/a dir", true));
    EXPECT_EQ(opened, std::vector<std::string>{"/tmp/a dir"});

    // Deferred: reported at once, opened when the logic dispatcher runs after 50 ms.
    opened.clear();
    EXPECT_TRUE(g_platform.openUrl("example.org"));
    g_dispatcher.poll();
    EXPECT_TRUE(opened.empty());
    for (int i = 0; i < 100 && opened.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        g_clock.update(); // the dispatcher schedules on the cached clock
        g_dispatcher.poll();
    }
    EXPECT_EQ(opened, std::vector<std::string>{"http://example.org"});
    // With an opener that fails, the deferred call still returns true because it answers before
    // the opener runs; the immediate one passes the failure on.
    g_platform.setShellOpener([](const std::string&) { return false; });
    EXPECT_TRUE(g_platform.openUrl("example.org"));
    EXPECT_FALSE(g_platform.openUrl("example.org", true));
}

TEST(Platform, FilesAndDirectories)
{
    ScratchDir dir;
    const std::string file = (dir.path / "a.txt").string();
    std::ofstream(file) << "hello";
    EXPECT_TRUE(g_platform.fileExists(file));
    EXPECT_FALSE(g_platform.fileExists(dir.path.string()));
    EXPECT_FALSE(g_platform.fileExists(file + ".missing"));

    const int64_t t = g_platform.getFileModificationTime(file);
    // File times count 100 ns steps from 1601: 11644473600 seconds lie between 1601 and 1970, and
    // each second is 10000000 steps. The current time is cut to whole seconds, hence the one
    // second of slack in the upper bound.
    const int64_t now1601 = (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 11644473600LL) * 10000000LL;
    EXPECT_GT(t, now1601 - 600LL * 10000000LL);
    EXPECT_LE(t, now1601 + 10000000LL);
    EXPECT_EQ(g_platform.getFileModificationTime(file + ".missing"), 0);

    // The target already exists and is longer than the source, so a copy that failed to replace or
    // shorten it would show.
    const std::string copy = (dir.path / "b.txt").string();
    std::ofstream(copy) << "old content";
    EXPECT_TRUE(g_platform.copyFile(file, copy));
    std::stringstream ss;
    ss << std::ifstream(copy).rdbuf();
    EXPECT_EQ(ss.str(), "hello");
    EXPECT_TRUE(g_platform.removeFile(copy));
    EXPECT_FALSE(g_platform.removeFile(copy));

    for (const std::string& p : {g_platform.getTempPath(), g_platform.currentDirectory(), g_platform.getCurrentDir()}) {
        ASSERT_GE(p.size(), 1u);
        EXPECT_EQ(p.back(), '/') << p;
        // Exactly one slash at the end; the size test lets the root "/" pass and keeps the index
        // in range.
        EXPECT_TRUE(p.size() == 1 || p[p.size() - 2] != '/') << p;
    }
    ::setenv("TMPDIR", "/var/tmp//", 1);
    // The variable is read at the call, and its two trailing slashes become one.
    EXPECT_EQ(g_platform.getTempPath(), "/var/tmp/");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(g_platform.getTempPath(), "/tmp/");
}

TEST(Platform, Descriptions)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    // Some processors' cpuinfo has no "model name" line; the name must be empty exactly then.
    const bool hasModelName = std::string(std::istreambuf_iterator<char>(cpuinfo), {}).find("model name") != std::string::npos;
    const std::string cpu = g_platform.getCPUName();
    EXPECT_EQ(!cpu.empty(), hasModelName);
    EXPECT_EQ(cpu, g_platform.getCPUName());
    EXPECT_TRUE(cpu.empty() || cpu.front() != ' ');
    // The bound also pins the unit: 16 GiB counted in kilobytes would be 16777216 and fail against
    // 67108864.
    EXPECT_GT(g_platform.getTotalSystemMemory(), 64.0 * 1024 * 1024);
    EXPECT_GT(g_platform.getMemoryUsage(), 0.0);
    EXPECT_LT(g_platform.getMemoryUsage(), g_platform.getTotalSystemMemory());
    EXPECT_EQ(g_platform.getProcessId(), ::getpid());
    EXPECT_EQ(g_platform.stackTraceText("Logger::traceError"), "\nat:\n\t[C++]: Logger::traceError");
    EXPECT_EQ(g_platform.traceback("f", 1, 8), "\nat:\n\t[C++]: f");
}
