/*
 * Runs the demo server and the client as real processes on a private virtual X display, and lets a
 * test drive and watch the client from outside. DemoSession brings up display, server and client
 * in that order, because the client is given the display's name and the server's login port.
 * Process starts and reaps the children and sends their output to files, which the log functions
 * read again while the children run. WindowDriver finds the client's window by process id, sends
 * it keys through XTest and captures its pixels as frames for comparison. Nearly all waiting goes
 * through waitUntil, which polls a condition up to a time limit.
 */
#include "demo_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_environment.h"
#include "framework/graphics/png_codec.h"

// Xlib last: its macros clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace e2e {

// The condition is tested before the deadline, so it runs at least once even with a limit of zero.
// The call can overrun the limit by about one step plus the time the condition itself takes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit, std::chrono::milliseconds step)
{
    const auto deadline = Clock::now() + limit;
    while (true) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}

Process::~Process()
{
    if (m_pid > 0 && !m_status)
        stop(SIGKILL, 5s);
}

bool Process::start(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                    const std::map<std::string, std::string>& env, const std::filesystem::path& stdoutFile,
                    const std::filesystem::path& stderrFile)
{
    // Arguments and environment are built before the fork, so the child need not allocate memory
    // between fork and exec. That matters when another thread held the allocator's lock at the
    // moment of the fork.
    const std::vector<std::string> environment = childEnvironment(env);
    std::vector<char*> args = execVector(argv), envp = execVector(environment);

    m_status.reset();
    m_pid = fork();
    // A true result means only that the fork worked. Failures in the child show up later as its
    // exit status: 126 when redirecting the output or changing directory failed, 127 when execve
    // did.
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        // Its own process group, so a stop reaches what it starts too.
        setpgid(0, 0);
        const int out = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit is used instead of exit, so the child neither runs the parent's exit handlers nor
        // flushes its copy of the parent's buffers.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return true;
}

// True means there is nothing left to wait for: the process has ended, or none was started. The
// status is kept after the first successful waitpid and the id is not waited for again, since the
// system may reuse it.
bool Process::reap(bool block)
{
    if (m_pid <= 0 || m_status)
        return true;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, block ? 0 : WNOHANG);
    if (done != m_pid)
        return false;
    // A death by signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool Process::running() { return m_pid > 0 && !reap(false); }

// Returns the exit status, or -1 when nothing was started or the limit passes. On a timeout the
// process goes on running.
int Process::wait(std::chrono::milliseconds limit)
{
    if (m_pid <= 0)
        return -1;
    if (!waitUntil([this] { return reap(false); }, limit, 5ms))
        return -1;
    return *m_status;
}

// Returns the exit status if the process has already ended or ends within the limit. If it
// outlasts the limit it is killed and the result is -1, so a caller can tell a forced end from one
// that followed the signal. The last reap may block, because SIGKILL cannot be caught or ignored.
int Process::stop(int signal, std::chrono::milliseconds limit)
{
    if (m_pid <= 0)
        return -1;
    if (!reap(false))
        kill(m_pid, signal);
    if (wait(limit) >= 0)
        return *m_status;
    kill(m_pid, SIGKILL);
    reap(true);
    return -1;
}

// A file that cannot be opened reads as an empty string, so callers can poll a log without
// checking for it first.
std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Matches do not overlap: "aa" is found twice in "aaaa". An empty search text counts as 0; without
// that check the loop would not advance.
size_t countOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); !what.empty() && at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

std::optional<Frame> loadPng(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    ApngData data;
    if (readPNG(in, &data) != 0 || data.bpp != 4)
        return std::nullopt;
    Frame frame{static_cast<int>(data.width), static_cast<int>(data.height), {}};
    // Takes exactly one image's worth of bytes from the start, even if the pixel buffer holds
    // more.
    frame.rgba.assign(data.pixels.begin(), data.pixels.begin() + static_cast<std::ptrdiff_t>(data.width) * data.height * 4);
    freeApngData(&data);
    return frame;
}

bool savePng(const std::filesystem::path& file, const Frame& frame)
{
    try {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        writePNG(out, static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 4, frame.rgba.data());
        return static_cast<bool>(out);
    } catch (const std::exception&) {
        return false;
    }
}

// The share of pixels, from 0 to 1, where red, green or blue differs by more than the tolerance;
// alpha is ignored. A pixel counts once however many channels differ, so 10 changed pixels of 100
// give 0.1. Frames of unequal size count as wholly different, and so do empty ones, which also
// avoids dividing by zero.
double differingShare(const Frame& a, const Frame& b, int channelTolerance)
{
    if (a.width != b.width || a.height != b.height || a.empty())
        return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > channelTolerance) {
                ++differing;
                break;
            }
        }
    }
    return double(differing) / double(a.rgba.size() / 4);
}

// A pixel is lit when at least one color channel is above 8, so nearly black pixels count as dark.
double litShare(const Frame& frame)
{
    if (frame.empty())
        return 0;
    size_t lit = 0;
    for (size_t i = 0; i < frame.rgba.size(); i += 4)
        lit += frame.rgba[i] > 8 || frame.rgba[i + 1] > 8 || frame.rgba[i + 2] > 8;
    return double(lit) / double(frame.rgba.size() / 4);
}

// Both corners are included and the rectangle is clipped to the frame: x1 = -5 and x2 = 9 cover
// the ten columns 0 to 9. Each channel must lie within the tolerance on its own.
size_t pixelsNear(const Frame& frame, int x1, int y1, int x2, int y2, const std::array<int, 3>& color, int tolerance)
{
    size_t near = 0;
    for (int y = std::max(y1, 0); y <= std::min(y2, frame.height - 1); ++y) {
        for (int x = std::max(x1, 0); x <= std::min(x2, frame.width - 1); ++x) {
            const uint8_t* p = &frame.rgba[(size_t(y) * size_t(frame.width) + size_t(x)) * 4];
            near += std::abs(p[0] - color[0]) <= tolerance && std::abs(p[1] - color[1]) <= tolerance && std::abs(p[2] - color[2]) <= tolerance;
        }
    }
    return near;
}

VirtualDisplay::~VirtualDisplay()
{
    m_server.stop(SIGTERM, 5s);
}

bool VirtualDisplay::start(const std::filesystem::path& logDir)
{
    // A display number of our own: the first whose lock file is free.
    for (int number = 90 + getpid() % 200; number < 600; ++number) {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        const std::string name = ":" + std::to_string(number);
        if (!m_server.start({"/usr/bin/Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, logDir, {},
                            logDir / "xvfb.out", logDir / "xvfb.err"))
            return false;
        // The wait also ends when the server exits, so that a taken number does not cost the full
        // ten seconds. This is why up alone does not mean success and running is asked again
        // below.
        const bool up = waitUntil(
            [&] {
                if (!m_server.running())
                    return true;
                Display* probe = XOpenDisplay(name.c_str());
                if (probe)
                    XCloseDisplay(probe);
                return probe != nullptr;
            },
            10s, 20ms);
        if (up && m_server.running()) {
            m_name = name;
            return true;
        }
        // Another server took the number between the check and the start.
        m_server.stop(SIGKILL, 2s);
    }
    return false;
}

// Defined here and held through a pointer, so the Xlib types and macros stay in this source.
struct WindowDriver::Xlib
{
    Display* display = nullptr;
};

// A failed connection leaves the display null and the XTest flag false. The other methods use the
// display without testing it, so callers check connected first, as startDisplay does.
WindowDriver::WindowDriver(const std::string& display) : m_x(std::make_unique<Xlib>())
{
    m_x->display = XOpenDisplay(display.c_str());
    m_display = m_x->display;
    int event = 0, error = 0, major = 0, minor = 0;
    m_xtest = m_x->display && XTestQueryExtension(m_x->display, &event, &error, &major, &minor);
}

WindowDriver::~WindowDriver()
{
    if (m_x->display)
        XCloseDisplay(m_x->display);
}

// Looks for a viewable window whose process id property equals pid, and repeats this until the
// limit because the client maps its window some time after it starts. Only direct children of the
// root window are searched, which is enough while no window manager wraps windows in frames.
bool WindowDriver::findWindow(pid_t pid, std::chrono::milliseconds limit)
{
    Display* d = m_x->display;
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    m_window = 0;
    return waitUntil(
        [&] {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
                return false;
            for (unsigned i = 0; i < count && !m_window; ++i) {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
                    data) {
                    XWindowAttributes attributes{};
                    // Xlib returns items of format 32 as unsigned long, even where that type has
                    // 64 bits, so the data is read through that type.
                    if (format == 32 && items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid) &&
                        XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable)
                        m_window = children[i];
                    XFree(data);
                }
            }
            if (children)
                XFree(children);
            return m_window != 0;
        },
        limit, 5ms);
}

std::pair<std::string, std::string> WindowDriver::windowClass()
{
    XClassHint hint{};
    std::pair<std::string, std::string> names;
    if (m_window && XGetClassHint(m_x->display, m_window, &hint)) {
        names = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return names;
}

std::vector<unsigned long> WindowDriver::windowIcon()
{
    std::vector<unsigned long> icon;
    Display* d = m_x->display;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is given in units of 32 bits, so up to 1048576 values are read. Without a window
    // or an icon the result is empty.
    if (m_window && XGetWindowProperty(d, m_window, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type,
                                       &format, &items, &after, &data) == Success && data) {
        if (format == 32)
            icon.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + items);
        XFree(data);
    }
    return icon;
}

// Needs a window from findWindow. It sets the input focus directly and moves the pointer to the
// window's middle: a window of 800 x 600 at the origin puts it at 400, 300. The window's position
// counts as a screen position because its parent is the root.
void WindowDriver::focus()
{
    Display* d = m_x->display;
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, m_window, &attributes);
    XSetInputFocus(d, m_window, RevertToPointerRoot, CurrentTime);
    XTestFakeMotionEvent(d, -1, attributes.x + attributes.width / 2, attributes.y + attributes.height / 2, 0);
    // Waits until the server has processed the requests, so keys sent next find the focus already
    // set.
    XSync(d, False);
}

bool WindowDriver::tap(const std::string& keysymName)
{
    Display* d = m_x->display;
    const KeySym keysym = XStringToKeysym(keysymName.c_str());
    // Gives 0 both for an unknown name and for a symbol that is on no key of the current keyboard
    // map.
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(d, keysym);
    if (!code)
        return false;
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XSync(d, False);
    // The client reads its queue once a frame; a moment between keys keeps
    // press and release of one key apart from the next.
    std::this_thread::sleep_for(20ms);
    return true;
}

bool WindowDriver::type(const std::string& text)
{
    // Letters and digits are their own keysym names; these characters need the spelled-out name.
    static const std::map<char, std::string> named = {{' ', "space"}, {'.', "period"}, {':', "colon"}, {'!', "exclam"}};
    for (const char c : text) {
        const auto it = named.find(c);
        // Stops at the first character that cannot be typed; those before it have already been
        // sent.
        if (!tap(it != named.end() ? it->second : std::string(1, c)))
            return false;
    }
    return true;
}

Frame WindowDriver::capture()
{
    Display* d = m_x->display;
    XWindowAttributes attributes{};
    if (!m_window || !XGetWindowAttributes(d, m_window, &attributes))
        return {};
    XImage* image = XGetImage(d, m_window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return {};
    Frame frame{attributes.width, attributes.height, {}};
    frame.rgba.resize(static_cast<size_t>(frame.width) * frame.height * 4);
    // Counts the zero bits below a channel's mask: 0xff0000 gives 16, which moves red down into
    // the range 0 to 255. Taking the masks from the image avoids assuming a channel order.
    const auto shift = [](unsigned long mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    const int rs = shift(image->red_mask), gs = shift(image->green_mask), bs = shift(image->blue_mask);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
            out[0] = static_cast<uint8_t>((pixel & image->red_mask) >> rs);
            out[1] = static_cast<uint8_t>((pixel & image->green_mask) >> gs);
            out[2] = static_cast<uint8_t>((pixel & image->blue_mask) >> bs);
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    return frame;
}

// Captures until two frames in a row differ in less than the given share of pixels, and returns
// the later one. If the limit passes first the result is an empty frame. The comparison is strict,
// so a share of 0 can never be met.
Frame WindowDriver::captureSettled(double share, std::chrono::milliseconds limit)
{
    Frame previous = capture();
    Frame settled;
    waitUntil(
        [&] {
            Frame next = capture();
            const bool same = !next.empty() && differingShare(previous, next) < share;
            previous = std::move(next);
            if (same)
                settled = previous;
            return same;
        },
        limit, 150ms);
    return settled;
}

DemoSession::DemoSession(Paths paths) : m_paths(std::move(paths))
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-e2e-XXXXXX").string();
    m_dir = mkdtemp(pattern.data());
    std::filesystem::create_directories(m_dir / "home");
}

DemoSession::~DemoSession()
{
    m_client.stop(SIGKILL, 5s);
    m_server.stop(SIGKILL, 5s);
    // Closes the X connection while the virtual server still runs; that server is stopped only
    // when the members are destroyed after this body. By default Xlib ends the whole process when
    // it finds its connection broken.
    m_window.reset();
    if (!std::getenv("ZARET_E2E_KEEP")) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

bool DemoSession::start(const std::vector<std::string>& extraClientArgs, const std::map<std::string, std::string>& extraEnv)
{
    // The chain stops at the first step that fails, and that step has left its reason in m_error.
    return startDisplay() && startServer() && startClient(extraClientArgs, extraEnv);
}

bool DemoSession::startDisplay()
{
    if (!m_display.start(m_dir)) {
        m_error = "the virtual X server (/usr/bin/Xvfb) did not start: " + readFile(m_dir / "xvfb.err");
        return false;
    }
    m_window = std::make_unique<WindowDriver>(m_display.name());
    if (!m_window->connected() || !m_window->hasXTest()) {
        m_error = "no X connection with XTest on " + m_display.name();
        return false;
    }
    return true;
}

bool DemoSession::startServer()
{
    // Port 0 lets the system pick free ports, so sessions can run side by side. The real login
    // port has to be read from the server's output.
    std::vector<std::string> argv = {m_paths.server.string(), "--login-port", "0", "--game-port", "0"};
    if (!m_paths.demoData.empty())
        argv.insert(argv.end(), {"--data", m_paths.demoData.string()});
    if (!m_server.start(argv, m_dir, {}, m_dir / "server.out", m_dir / "server.err")) {
        m_error = "the demo server did not start";
        return false;
    }
    // "zaret-demo-server: login 127.0.0.1:<port> game 127.0.0.1:<port>"
    const std::string ready = "zaret-demo-server: login 127.0.0.1:";
    std::string out;
    int port = 0;
    waitUntil(
        [&] {
            out = readFile(m_dir / "server.out");
            const size_t at = out.find(ready);
            // The game part must be there before the login port is parsed. A line caught half
            // written could otherwise turn 43210 into 432.
            if (at != std::string::npos && out.find(" game 127.0.0.1:", at) != std::string::npos)
                port = std::atoi(out.c_str() + at + ready.size());
            return port > 0 || !m_server.running();
        },
        20s);
    if (port <= 0 || port > 65535) {
        m_error = "the demo server did not report its ports: " + out + serverLog();
        return false;
    }
    m_loginPort = static_cast<uint16_t>(port);
    return true;
}

bool DemoSession::startClient(const std::vector<std::string>& extraArgs, const std::map<std::string, std::string>& extraEnv)
{
    std::vector<std::string> argv = {m_paths.client.string()};
    if (m_loginOption)
        argv.push_back("--login=127.0.0.1:" + std::to_string(m_loginPort));
    if (!m_paths.demoData.empty())
        argv.push_back("--demo-data=" + m_paths.demoData.string());
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    // The wrapper goes in front last, so its first element becomes the program that is run and the
    // client's path and options become its arguments.
    argv.insert(argv.begin(), m_wrapper.begin(), m_wrapper.end());
    // The home directory lies inside the session's own directory, so what the client stores there
    // starts out empty and goes away with the session. Entries in extraEnv are applied afterwards
    // and replace these.
    std::map<std::string, std::string> env = {{"DISPLAY", m_display.name()},
                                              {"HOME", (m_dir / "home").string()},
                                              {"XDG_DATA_HOME", (m_dir / "home/data").string()},
                                              {"ALSOFT_DRIVERS", "null"},
                                              {"XAUTHORITY", ""}};
    for (const auto& [name, value] : extraEnv)
        env[name] = value;
    if (!m_client.start(argv, m_paths.workDir, env, m_dir / "client.out", m_dir / "client.err")) {
        m_error = "the client did not start";
        return false;
    }
    return true;
}

// Standard output comes first and standard error after it, so the order of the text is not the
// order of events.
std::string DemoSession::clientLog() const { return readFile(m_dir / "client.out") + readFile(m_dir / "client.err"); }

std::string DemoSession::serverLog() const { return readFile(m_dir / "server.err"); }

// The count covers the whole log since the client started: to wait for a second occurrence, pass
// 2. The wait also ends when the client exits, so the log is counted once more to decide the
// result.
bool DemoSession::waitForClientLog(const std::string& text, size_t count, std::chrono::milliseconds limit)
{
    return waitUntil([&] { return countOf(clientLog(), text) >= count || !m_client.running(); }, limit) &&
           countOf(clientLog(), text) >= count;
}

// Searches standard error only; the line with the ports goes to standard output and is not found
// here.
bool DemoSession::waitForServerLog(const std::string& text, size_t count, std::chrono::milliseconds limit)
{
    return waitUntil([&] { return countOf(serverLog(), text) >= count || !m_server.running(); }, limit) &&
           countOf(serverLog(), text) >= count;
}

} // namespace e2e
