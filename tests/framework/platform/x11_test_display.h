#pragma once

// X connections of the tests' own. The tests share one virtual X server, and
// other tests' windows come and go on it at any moment: every request about a
// window that is not the test's own runs inside an X11ErrorTrap, so a window
// vanishing half-way is a failed request, not the end of the test process.

#include <sys/types.h>

#include <chrono>
#include <thread>

#include "framework/platform/x11_error_trap.h"

// Xlib last: its macros clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace xtest {

// An X connection that closes itself; null when the display cannot be opened.
// The virtual server resets whenever its last client leaves, and refuses new
// ones meanwhile: a test holds one of these while a client of its own (the
// program, the window under test) connects.
class TestDisplay
{
public:
    // Retries for a few seconds, in case the server is resetting just then.
    TestDisplay()
    {
        installX11ErrorHandler();
        for (int attempt = 0; attempt < 100 && !m_display; ++attempt) {
            m_display = XOpenDisplay(nullptr);
            if (!m_display)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~TestDisplay()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    Display* get() const { return m_display; }
    operator Display*() const { return m_display; }

private:
    Display* m_display = nullptr;
};

// The top-level window that the process marked as its own (_NET_WM_PID); 0
// when there is none yet.
inline Window findWindowOfProcess(Display* display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    X11ErrorTrap trap(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success && data) {
            if (format == 32 && items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid))
                found = children[i];
            XFree(data);
        }
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace xtest
