#include "framework/platform/x11_clipboard.h"

#include <poll.h>

#include <X11/Xatom.h>

#include <chrono>

namespace x11clipboard {

std::string latin1ToUtf8(const std::string& latin1)
{
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8ToLatin1(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        uint32_t cp = c;
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (len > 1 && i + len <= utf8.size()) {
            cp = c & (0x3F >> (len - 1));
            for (size_t k = 1; k < len; ++k)
                cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += len;
    }
    return out;
}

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
                    text = target == utf8 ? data : latin1ToUtf8(data);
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
        const std::string latin1 = utf8ToLatin1(utf8);
        XChangeProperty(display, request.requestor, reply.property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    } else {
        reply.property = None;
    }
    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

} // namespace x11clipboard
