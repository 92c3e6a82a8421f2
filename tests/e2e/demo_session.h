#pragma once

#include <array>

// Drives the whole program as a player would: a private virtual X server,
// the demo server, the client on the bundled work directory, real key
// events through XTest, and frames read back from the client's window.
// Shared by the end-to-end test and the start-up benchmarks.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls until the condition holds or the time is up; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = 10ms);

// A child process with its standard output and error in files of its own.
class Process
{
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Kills a process that is still running.
    ~Process();

    // Environment entries with an empty value are removed.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
               const std::map<std::string, std::string>& env, const std::filesystem::path& stdoutFile,
               const std::filesystem::path& stderrFile);
    pid_t pid() const { return m_pid; }
    bool running();
    // Sends the signal and waits; the exit status, 128 + signal for a
    // signal, or -1 when it did not end in time (it is then killed).
    int stop(int signal, std::chrono::milliseconds limit);
    // Waits without signalling; -1 when it did not end in time (it keeps running).
    int wait(std::chrono::milliseconds limit);
    std::optional<int> status() const { return m_status; }

private:
    bool reap(bool block);
    pid_t m_pid = 0;
    std::optional<int> m_status;
};

std::string readFile(const std::filesystem::path& file);
size_t countOf(const std::string& text, const std::string& what);

// 8-bit RGBA pixels, rows top to bottom.
struct Frame
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool empty() const { return rgba.empty(); }
};

std::optional<Frame> loadPng(const std::filesystem::path& file);
bool savePng(const std::filesystem::path& file, const Frame& frame);
// The share of pixels (0 to 1) where some channel differs by more than
// channelTolerance; 1 when the sizes differ.
double differingShare(const Frame& a, const Frame& b, int channelTolerance = 24);
// The share of pixels that are not black.
double litShare(const Frame& frame);
// How many pixels of the box (x1, y1)-(x2, y2), inclusive, are within
// tolerance of the colour in every channel.
size_t pixelsNear(const Frame& frame, int x1, int y1, int x2, int y2, const std::array<int, 3>& color, int tolerance);

// A virtual X server of the session's own: the keys typed reach only the
// client, whatever else runs on the machine.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    bool start(const std::filesystem::path& logDir);
    const std::string& name() const { return m_name; }

private:
    Process m_server;
    std::string m_name;
};

// One X connection to the session's display, and the client's window on it.
class WindowDriver
{
public:
    explicit WindowDriver(const std::string& display);
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    bool connected() const { return m_display != nullptr; }
    bool hasXTest() const { return m_xtest; }
    // Waits for the process's top-level window to be mapped.
    bool findWindow(pid_t pid, std::chrono::milliseconds limit);
    // Gives the window the keyboard focus and the pointer.
    void focus();
    // Presses and releases the key of an X keysym name ("Return", "Up", "a").
    bool tap(const std::string& keysymName);
    // Types lower-case letters, digits, spaces and ".:".
    bool type(const std::string& text);
    Frame capture();
    // The window's WM_CLASS: instance and class names.
    std::pair<std::string, std::string> windowClass();
    // The window's _NET_WM_ICON: width, height, then ARGB pixels; empty when unset.
    std::vector<unsigned long> windowIcon();
    // Captures until two frames a short while apart differ in less than
    // the share given; the last one, or an empty frame when time ran out.
    Frame captureSettled(double share, std::chrono::milliseconds limit);

private:
    struct Xlib;
    std::unique_ptr<Xlib> m_x;
    void* m_display = nullptr;
    unsigned long m_window = 0;
    bool m_xtest = false;
};

// The paths the build hands to the test and the benchmarks. Without demo
// data the server serves its built-in world and the client finds the game
// data in its work directory (an installed client).
struct Paths
{
    std::filesystem::path client;
    std::filesystem::path server;
    std::filesystem::path demoData;
    std::filesystem::path workDir; // the client's current directory
};

// The demo server on free ports, and the client pointed at it.
class DemoSession
{
public:
    explicit DemoSession(Paths paths);
    ~DemoSession();

    // The display, the server and the client, in this order; false with
    // the reason in error().
    bool start(const std::vector<std::string>& extraClientArgs = {}, const std::map<std::string, std::string>& extraEnv = {});
    bool startDisplay();
    bool startServer();
    bool startClient(const std::vector<std::string>& extraArgs = {}, const std::map<std::string, std::string>& extraEnv = {});

    // Runs the client on another work directory from then on.
    void setWorkDir(const std::filesystem::path& dir) { m_paths.workDir = dir; }
    // Starts the client through this command (an absolute program and its
    // arguments, which exec the client's command line that follows them).
    void setClientWrapper(std::vector<std::string> wrapper) { m_wrapper = std::move(wrapper); }
    // The client's per-user folder (its settings and log).
    std::filesystem::path userDir() const { return m_dir / "home/data/zaret"; }
    // Points the client at a login service of the caller's own instead of
    // the demo server's.
    void setLoginPort(uint16_t port) { m_loginPort = port; }
    // Starts the client with no address option, as its menu entry does: the
    // login window then offers the saved address, or the default one.
    void leaveOutLoginOption() { m_loginOption = false; }
    // The session's X display, for other programs to draw on.
    const std::string& displayName() const { return m_display.name(); }
    WindowDriver& window() { return *m_window; }
    Process& client() { return m_client; }
    Process& server() { return m_server; }
    uint16_t loginPort() const { return m_loginPort; }
    const std::string& error() const { return m_error; }
    const std::filesystem::path& dir() const { return m_dir; }

    std::string clientLog() const;
    std::string serverLog() const;
    // Waits until the client's log holds the text at least count times.
    bool waitForClientLog(const std::string& text, size_t count, std::chrono::milliseconds limit);
    bool waitForServerLog(const std::string& text, size_t count, std::chrono::milliseconds limit);

private:
    Paths m_paths;
    std::filesystem::path m_dir;
    VirtualDisplay m_display;
    std::unique_ptr<WindowDriver> m_window;
    Process m_server;
    Process m_client;
    uint16_t m_loginPort = 0;
    bool m_loginOption = true;
    std::vector<std::string> m_wrapper;
    std::string m_error;
};

} // namespace e2e
