/*
 * Sends each failed X request either to a trap on the current thread for the same display or to
 * the log. The traps form a stack through t_trap and m_outer, so they must end in the reverse
 * order of their creation, as local variables do.
 */
#include "framework/platform/x11_error_trap.h"

#include "framework/core/logger.h"

#include <X11/Xlib.h>

namespace {

thread_local X11ErrorTrap* t_trap = nullptr;

int handleX11Error(Display* display, XErrorEvent* error)
{
    if (X11ErrorTrap::absorb(display))
        return 0;
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    g_logger.error("X11 request {} failed: {}", static_cast<int>(error->request_code), text);
    return 0;
}

} // namespace

bool X11ErrorTrap::absorb(Display* display)
{
    // Traps on other displays are passed over, so nesting scopes for two connections keeps their
    // counts apart.
    for (X11ErrorTrap* trap = t_trap; trap; trap = trap->m_outer) {
        if (trap->m_display == display) {
            ++trap->m_errors;
            return true;
        }
    }
    return false;
}

void installX11ErrorHandler() { XSetErrorHandler(handleX11Error); }

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display), m_outer(t_trap)
{
    installX11ErrorHandler();
    // Errors of requests sent before the scope are not its own.
    XSync(m_display, False);
    t_trap = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    // Synced before the trap is unlinked, so late errors are still counted here.
    XSync(m_display, False);
    t_trap = m_outer;
}

bool X11ErrorTrap::sync()
{
    XSync(m_display, False);
    return m_errors == 0;
}
