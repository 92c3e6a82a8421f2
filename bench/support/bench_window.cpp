/*
 * Starts the dispatchers, the window and the graphics inside the initialiser of a function-local
 * static, so later calls only return the stored size. If the start throws, the static stays
 * uninitialised and the next call tries again.
 */
#include "bench_window.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "framework/core/event_dispatcher.h"
#include "framework/graphics/graphics.h"
#include "framework/platform/platform_window.h"

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace benchsupport {

Size openWindow()
{
    static const Size size = [] {
        if (!std::getenv("DISPLAY"))
            throw std::runtime_error("no X display: run under xvfb-run");
        Display* probe = nullptr;
        for (int attempt = 0; attempt < 100 && !probe; ++attempt) {
            probe = XOpenDisplay(nullptr);
            if (!probe)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!probe)
            throw std::runtime_error("cannot open the X display");
        g_dispatcher.init();
        g_mainDispatcher.init();
        g_window.init();
        // Closed only after the window is up, because an X server may reset itself when its last
        // client disconnects.
        XCloseDisplay(probe);
        g_graphics.init();
        return g_window.getSize().boundedTo(Size(800, 600));
    }();
    return size;
}

} // namespace benchsupport
