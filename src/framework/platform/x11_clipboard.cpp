#include "framework/platform/x11_clipboard.h"

#include <poll.h>

#include <X11/Xatom.h>

#include <chrono>

#include "framework/stdext/encoding.h"

namespace x11clipboard {

namespace {

std::string readProperty(Display* display, Window window, Atom property, Atom& type)
{
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) == Success && data) {
        if (format == 8)
            text.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    return text;
}

} // namespace

std::string readText(int timeoutMs)
{
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    const Atom property = XInternAtom(display, "ZARET_CLIPBOARD", False);
    std::string text;
    if (XGetSelectionOwner(display, clipboard) != None) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (Atom target : {utf8, XA_STRING}) {
            XConvertSelection(display, clipboard, target, property, window, CurrentTime);
            XFlush(display);
            bool answered = false, gotText = false;
            while (!answered) {
                while (!answered && XPending(display)) {
                    XEvent ev;
                    XNextEvent(display, &ev);
                    if (ev.type != SelectionNotify || ev.xselection.selection != clipboard)
                        continue;
                    answered = true;
                    if (ev.xselection.property == None)
                        break;
                    Atom type = None;
                    std::string data = readProperty(display, window, property, type);
                    // Incremental transfers are for huge texts; they are not taken.
                    if (type == incr)
                        break;
                    // Text that is not UTF-8 does not convert and reads as empty.
                    text = target == utf8 ? (stdext::isValidUtf8(data) ? data : std::string()) : stdext::latin1_to_utf8(data);
                    gotText = true;
                }
                if (answered)
                    break;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0)
                    break;
                pollfd fd{ConnectionNumber(display), POLLIN, 0};
                ::poll(&fd, 1, static_cast<int>(left));
            }
            if (gotText || !answered)
                break;
        }
        XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
    return text;
}

void answerRequest(Display* display, const XSelectionRequestEvent& request, const std::string& utf8)
{
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8Atom = XInternAtom(display, "UTF8_STRING", False);
    const Atom textAtom = XInternAtom(display, "TEXT", False);
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property != None ? request.property : request.target;
    if (request.target == targets) {
        const Atom list[] = {targets, utf8Atom, XA_STRING, textAtom};
        XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 4);
    } else if (request.target == utf8Atom || request.target == textAtom) {
        XChangeProperty(display, request.requestor, reply.property, utf8Atom, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    } else if (request.target == XA_STRING) {
        const std::string latin1 = stdext::utf8_to_latin1(utf8);
        XChangeProperty(display, request.requestor, reply.property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    } else {
        reply.property = None;
    }
    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

} // namespace x11clipboard
