/*
 * Implements the host services for Linux with X11, through POSIX calls, /proc and Xlib. Starting a
 * program goes through one spawn helper, which the default shell opener also uses, so opening an
 * address or folder ends there unless the opener was replaced. Finding or ending another program
 * goes through its window: a search by class, then for ending it the process id the window
 * publishes. The object's own state is the device identity and the opener. Call init before
 * writing to sockets or pipes, since it turns off the SIGPIPE default.
 */
#include "framework/platform/platform.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/platform/x11_error_trap.h"

// Xlib defines macros such as Bool and None: keep it after every other header.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

extern char** environ;

Platform g_platform;

namespace {

// Browser has no row here, so its short name is empty and the name "browser" maps to
// DeviceUnknown.
constexpr std::array<std::pair<Platform::DeviceType, const char*>, 3> DeviceNames{{
    {Platform::Desktop, "desktop"}, {Platform::Mobile, "mobile"}, {Platform::Console, "console"}}};
constexpr std::array<std::pair<Platform::OperatingSystem, const char*>, 5> OsNames{{
    {Platform::Windows, "windows"}, {Platform::Linux, "linux"}, {Platform::MacOs, "macos"},
    {Platform::Android, "android"}, {Platform::Ios, "ios"}}};

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The size test comes first so that equal never reads past the end of text. The casts matter
    // because tolower is undefined for negative char values.
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Starts a program with an argv vector and reaps it in the background so no
// zombie is left behind. searchPath looks the program up in PATH.
bool spawn(const std::string& program, const std::vector<std::string>& args, bool searchPath)
{
    // The pointers borrow from program and args, which outlive the spawn call. The const_cast is
    // needed because the POSIX signature takes char* const[].
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = searchPath ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                              : posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns the error number itself instead of setting errno, so any nonzero value
    // is a failure.
    if (rc != 0)
        return false;
    // waitpid blocks until the child ends, so it gets a thread of its own, which holds a copy of
    // the pid. The exit status is dropped: a true result means the program was started, not that
    // it succeeded.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

// The window whose WM_CLASS names it, among the top-level windows and the
// windows a window manager has framed.
Window findWindowByClass(Display* display, Window parent, std::string_view name, int depth)
{
    Window root = 0, parentOut = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XClassHint hint{};
        if (XGetClassHint(display, children[i], &hint)) {
            if ((hint.res_class && name == hint.res_class) || (hint.res_name && name == hint.res_name))
                found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        // A window is tested before its descendants, and depth counts the levels still allowed
        // below it. Starting at the root with depth 1 covers the root's children and their
        // children, which is where framed client windows sit.
        if (!found && depth > 0)
            found = findWindowByClass(display, children[i], name, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

// Whether the window's client runs on this host: a window's pid names a
// process only on the machine that WM_CLIENT_MACHINE names. A window that
// does not say where it runs is not taken for a local one.
bool isLocalClient(Display* display, Window window)
{
    XTextProperty machine{};
    if (!XGetWMClientMachine(display, window, &machine) || !machine.value)
        return false;
    const std::string client(reinterpret_cast<const char*>(machine.value), machine.nitems);
    XFree(machine.value);
    // Zero-filled and passed one byte short, so the name stays terminated even if gethostname
    // truncates it.
    char host[256] = {};
    if (::gethostname(host, sizeof(host) - 1) != 0)
        return false;
    // The comparison is exact: a client that reports a fully qualified name does not match a short
    // host name.
    return !client.empty() && client == host;
}

} // namespace

// The default opener captures this, so it relies on the object staying at its address.
Platform::Platform() : m_opener([this](const std::string& target) { return shellOpen(target); }) {}

void Platform::init(std::vector<std::string>& args)
{
    commandLineArguments(args);
    m_device = {Desktop, Linux};
    // A peer that closes while we write must give us an error to handle,
    // not end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

std::string Platform::getDeviceShortName(DeviceType type) const
{
    // The unknown value, which is also the default argument, stands for the current device.
    if (type == DeviceUnknown)
        type = m_device.type;
    for (const auto& [t, name] : DeviceNames)
        if (t == type)
            return name;
    return {};
}

std::string Platform::getOsShortName(OperatingSystem os) const
{
    if (os == OsUnknown)
        os = m_device.os;
    for (const auto& [o, name] : OsNames)
        if (o == os)
            return name;
    return {};
}

Platform::DeviceType Platform::deviceTypeFromName(std::string_view name)
{
    for (const auto& [t, n] : DeviceNames)
        if (name == n)
            return t;
    return DeviceUnknown;
}

Platform::OperatingSystem Platform::osFromName(std::string_view name)
{
    for (const auto& [o, n] : OsNames)
        if (name == n)
            return o;
    return OsUnknown;
}

bool Platform::spawnProcess(std::string process, const std::vector<std::string>& args)
{
    // PATH is not searched, so a name without a slash is taken relative to the working directory.
    return spawn(process, args, false);
}

int Platform::getProcessId() { return static_cast<int>(::getpid()); }

bool Platform::isProcessRunning(std::string_view name)
{
    Display* display = XOpenDisplay(nullptr);
    // Without an X display the answer is false, even if the program runs.
    if (!display)
        return false;
    bool found = false;
    {
        // Other programs' windows may vanish while we walk them.
        X11ErrorTrap trap(display);
        found = findWindowByClass(display, DefaultRootWindow(display), name, 1) != 0;
    }
    XCloseDisplay(display);
    return found;
}

// Asks the program to end with SIGTERM. True means the signal was sent; the process may still be
// running, or may handle the signal its own way.
bool Platform::killProcess(std::string_view name)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    bool killed = false;
    {
        // The inner block ends the trap before XCloseDisplay releases the display it was built on.
        X11ErrorTrap trap(display);
        const Window window = findWindowByClass(display, DefaultRootWindow(display), name, 1);
        if (window && isLocalClient(display, window)) {
            // True here means "only if it exists": the call gives None when no client has created
            // the atom, and then no window can carry the property.
            const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // Asks for one 32-bit unit. Success alone is not enough, because a missing property
            // also returns Success, with format 0 and no items.
            if (pidAtom != None &&
                XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
                data && format == 32 && items == 1) {
                // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, hence
                // the unsigned long read.
                const pid_t pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
                // The pid must be positive, since kill treats 0 and negative values as process
                // groups or every reachable process.
                killed = pid > 0 && ::kill(pid, SIGTERM) == 0;
            }
            if (data)
                XFree(data);
        }
    }
    XCloseDisplay(display);
    return killed;
}

bool Platform::fileExists(std::string file)
{
    struct stat st{};
    // stat follows symbolic links, so a dangling link counts as missing. Anything but a directory
    // counts as a file.
    return ::stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Platform::copyFile(std::string from, std::string to)
{
    std::error_code ec;
    // The error_code overload turns failures into a false result instead of an exception.
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

bool Platform::removeFile(std::string file) { return ::unlink(file.c_str()) == 0; }

int64_t Platform::getFileModificationTime(std::string file)
{
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return 0;
    constexpr int64_t SecondsFrom1601To1970 = 11644473600;
    // Shifts the epoch first, then scales seconds to 100 ns units. A file changed 1 s and 500 ns
    // after 1970 began gives 11644473601 * 10000000 + 5 = 116444736010000005.
    return (static_cast<int64_t>(st.st_mtim.tv_sec) + SecondsFrom1601To1970) * 10000000 + st.st_mtim.tv_nsec / 100;
}

std::string Platform::getTempPath()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = tmp && *tmp ? tmp : "/tmp";
    // Leaves exactly one slash at the end: "/var/tmp//" becomes "/var/tmp/", and "/" stays as it
    // is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path != "/")
        path += '/';
    return path;
}

std::string Platform::currentDirectory()
{
    std::error_code ec;
    std::string path = std::filesystem::current_path(ec).string();
    // An empty string reports failure; a real directory ends in a slash, so callers can append a
    // file name directly.
    if (ec)
        return {};
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

bool Platform::shellOpen(const std::string& target) { return spawn("xdg-open", {target}, true); }

bool Platform::openUrl(std::string url, bool now)
{
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://"))
        url.insert(0, "http://");
    if (now)
        return m_opener(url);
    // The lambda copies url because the argument is gone when it runs. It reads m_opener at that
    // time, so an opener set in between is used, and its result is lost: true here only says the
    // call was queued.
    g_dispatcher.scheduleEvent([this, url] { m_opener(url); }, 50);
    return true;
}

bool Platform::openDir(std::string path, bool now)
{
    // The opener would read a leading "-" as one of its options.
    if (path.empty() || path.front() == '-')
        return false;
    if (now)
        return m_opener(path);
    g_dispatcher.scheduleEvent([this, path] { m_opener(path); }, 50);
    return true;
}

std::string Platform::getCPUName()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test.
        if (line.rfind("model name", 0) != 0)
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Skips the padding after the colon, so "model name : X" yields "X". The first processor
        // listed decides.
        size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

double Platform::getTotalSystemMemory()
{
    // sysconf returns -1 for a value it cannot give; the check below turns that into 0.
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 0.0;
}

double Platform::getMemoryUsage()
{
    std::ifstream in("/proc/self/statm");
    // The first two statm fields are total and resident size, counted in pages. With 4096-byte
    // pages, 25600 resident pages are 104857600 bytes.
    long size = 0, resident = 0;
    if (!(in >> size >> resident))
        return 0.0;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Fixed: it is mixed into a machine-bound key, so a system upgrade must not change it.
std::string Platform::getOSName() { return "Linux"; }

void Platform::commandLineArguments(std::vector<std::string>& args)
{
    args.clear();
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    // The kernel ends every argument with a NUL, so splitting on it keeps spaces and empty
    // arguments intact. The program name comes first.
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
}

std::string Platform::stackTraceText(std::string_view where) { return fmt::format("\nat:\n\t[C++]: {}", where); }

std::string Platform::traceback(std::string_view where, int, int) { return stackTraceText(where); }
