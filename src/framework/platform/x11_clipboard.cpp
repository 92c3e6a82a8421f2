/*
 * Fetches the text of the CLIPBOARD selection from the program that owns it, over a connection
 * opened and closed within one call, so calls share no state here. readText asks for UTF-8 first
 * and Latin-1 second, and the owner answers by writing a property on a small window made for the
 * purpose. Reader waits for the matching event, takes that property and, when it only announces an
 * incremental transfer, gathers the pieces. The error trap has to end before the connection
 * closes.
 */
#include "framework/platform/x11_clipboard.h"

#include <poll.h>

#include <chrono>

#include "framework/core/logger.h"
#include "framework/platform/x11_error_trap.h"
#include "framework/stdext/encoding.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace x11clipboard {

namespace {

using Clock = std::chrono::steady_clock;

// Incremental transfers end within this however small the owner cuts them.
constexpr auto TransferLimit = std::chrono::seconds(10);

struct Reader
{
    Display* display;
    Window window;
    Atom selection, property, incr;

    // Takes the property's value and deletes it, which asks an incremental
    // sender for its next piece.
    bool take(Atom& type, std::string& out) const
    {
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        type = None;
        // The length counts 32-bit units, whatever the format.
        if (XGetWindowProperty(display, window, property, 0, MaxTextBytes / 4 + 1, True, AnyPropertyType, &type, &format,
                               &items, &after, &data) != Success)
            return false;
        // The request covers 16777217 units of four bytes, so a text up to four bytes over the
        // limit still arrives whole with after at 0. The second test turns those away, counting
        // items as bytes, which holds for format 8 only.
        const bool fits = after == 0 && (format != 8 || items <= MaxTextBytes);
        if (data) {
            // A property in another format, such as the 32-bit length that announces an
            // incremental transfer, leaves out untouched and still succeeds. The caller tells the
            // cases apart by type.
            if (format == 8 && fits)
                out.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        if (!fits)
            g_logger.warning("Clipboard text larger than {} bytes is not taken", MaxTextBytes);
        return fits;
    }

    // Waits for the next event that matches, at most until the deadline.
    template <typename Match>
    bool waitFor(Clock::time_point deadline, XEvent& ev, Match match) const
    {
        while (true) {
            // Xlib may already have read events from the socket into its own queue, where poll
            // cannot see them. Draining the queue first keeps us from sleeping on an event that is
            // already here. Events that do not match are discarded.
            while (XPending(display)) {
                XNextEvent(display, &ev);
                if (match(ev))
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            // The result is not needed: on a timeout or an interrupted wait the loop looks at the
            // queue and the deadline again.
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left));
        }
    }

    // The pieces of an incremental transfer, until the empty one that ends it.
    bool receiveIncrementally(std::chrono::milliseconds timeout, std::string& text) const
    {
        const auto limit = Clock::now() + TransferLimit;
        text.clear();
        while (true) {
            XEvent ev;
            // Each piece gets the full timeout, but never beyond the limit of the whole transfer.
            // With a timeout of 1000 ms and 9.5 s already spent, the next piece has 500 ms.
            const auto deadline = std::min(limit, Clock::now() + timeout);
            // Only a new value counts. Our own deletion in take raises a PropertyNotify on the
            // same property too, with the state PropertyDelete.
            const bool arrived = waitFor(deadline, ev, [this](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
                       e.xproperty.state == PropertyNewValue;
            });
            if (!arrived)
                return false;
            Atom type = None;
            std::string piece;
            if (!take(type, piece))
                return false;
            if (piece.empty())
                return true;
            // A piece can pass the limit in take and still push the sum over it, so the total is
            // checked before appending.
            if (text.size() + piece.size() > MaxTextBytes) {
                g_logger.warning("Clipboard text larger than {} bytes is not taken", MaxTextBytes);
                return false;
            }
            text += piece;
        }
    }
};

} // namespace

std::string readText(int timeoutMs)
{
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    // Declared outside the block so that it outlives it. The trap's destructor still talks to the
    // server and must run before XCloseDisplay.
    std::string text;
    {
        // The owner's windows are not ours: they may be gone by the time we ask.
        X11ErrorTrap trap(display);
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        if (XGetSelectionOwner(display, clipboard) != None) {
            XSetWindowAttributes wa{};
            // The pieces of an incremental transfer are announced by property events alone, so
            // without this mask receiveIncrementally would time out.
            wa.event_mask = PropertyChangeMask;
            const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent,
                                                InputOnly, CopyFromParent, CWEventMask, &wa);
            const Reader reader{display, window, clipboard, XInternAtom(display, "ZARET_CLIPBOARD", False),
                                XInternAtom(display, "INCR", False)};
            const auto timeout = std::chrono::milliseconds(timeoutMs);
            for (Atom target : {utf8, XA_STRING}) {
                XConvertSelection(display, clipboard, target, reader.property, window, CurrentTime);
                XFlush(display);
                XEvent ev;
                const bool answered = reader.waitFor(Clock::now() + timeout, ev, [&](const XEvent& e) {
                    return e.type == SelectionNotify && e.xselection.selection == clipboard;
                });
                // Silence ends the attempt instead of moving on to the next target, so an owner
                // that hangs costs one timeout and not two.
                if (!answered)
                    break;
                if (ev.xselection.property == None)
                    continue; // this target is refused: try the next
                Atom type = None;
                std::string data;
                if (!reader.take(type, data))
                    break;
                // By now take has deleted the INCR property, which is the signal for the owner to
                // start sending. A transfer that breaks off leaves text empty, so half a text is
                // not returned.
                if (type == reader.incr && !reader.receiveIncrementally(timeout, data))
                    break;
                // Text that is not UTF-8 does not convert and reads as empty.
                text = target == utf8 ? (stdext::isValidUtf8(data) ? data : std::string()) : stdext::latin1_to_utf8(data);
                // The first target that is answered decides, even when its data turned out invalid
                // and text is empty.
                break;
            }
            XDestroyWindow(display, window);
        }
    }
    XCloseDisplay(display);
    return text;
}

} // namespace x11clipboard
