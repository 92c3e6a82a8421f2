/*
 * Runs the game window on X11: it opens the display, creates a GLX window and context, translates
 * X events into WindowEventSink calls, and carries out window, cursor and clipboard requests.
 * connect must come first and createWindow second, since the other calls test m_display or
 * m_window and do nothing, or return an empty result, without them. poll drains the event queue
 * and hands each event the input method does not take to handleEvent. State such as m_mapped and
 * the loss of clipboard ownership changes only as those events are handled, so poll has to run
 * regularly. destroy undoes everything and may be repeated.
 */
#include "framework/platform/x11_backend.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstring>
#include <vector>

#include "framework/core/logger.h"
#include "framework/graphics/image.h"
#include "framework/platform/input_event.h"
#include "framework/platform/keysym_unicode.h"
#include "framework/platform/x11_clipboard.h"
#include "framework/platform/x11_clipboard_server.h"
#include "framework/platform/x11_error_trap.h"
#include "framework/stdext/encoding.h"

// Xlib defines macros such as Bool and None: keep it after every other header.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <GL/glx.h>

namespace {

// Map, unmap and configure events come through StructureNotifyMask, and changes of the maximized
// state through PropertyChangeMask. Client messages, selection events and MappingNotify need no
// bit: X delivers them regardless.
constexpr long WindowEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                 PointerMotionMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;

constexpr const char* WindowClass = "BASED_ON_ZARET_GAME_ENGINE";
// The action codes that the _NET_WM_STATE client message carries in its first data slot.
constexpr long NetWmStateRemove = 0, NetWmStateAdd = 1;

// Pairs a cursor name the engine may ask for with a glyph of the standard X cursor font. Several
// names may share one glyph.
struct SystemCursor
{
    const char* name;
    unsigned shape;
};

// Searched from the top with exact, case-sensitive comparison, so new names must be lower case if
// callers pass them that way. Names with the same shape also share one cached cursor in
// loadSystemCursor.
constexpr SystemCursor SystemCursors[] = {
    {"default", XC_left_ptr}, {"arrow", XC_left_ptr},
    {"horizontal", XC_sb_h_double_arrow}, {"sizewe", XC_sb_h_double_arrow},
    {"vertical", XC_sb_v_double_arrow}, {"sizens", XC_sb_v_double_arrow},
    {"diagonal1", XC_bottom_right_corner}, {"sizenwse", XC_bottom_right_corner},
    {"diagonal2", XC_bottom_left_corner}, {"sizenesw", XC_bottom_left_corner},
    {"move", XC_fleur}, {"sizeall", XC_fleur},
    {"text", XC_xterm}, {"ibeam", XC_xterm}, {"textselect", XC_xterm},
    {"hand", XC_hand2}, {"pointer", XC_hand2}, {"link", XC_hand2}, {"linkselect", XC_hand2},
    {"cross", XC_crosshair}, {"precision", XC_crosshair}, {"precisionselect", XC_crosshair},
    {"wait", XC_watch}, {"hourglass", XC_watch},
    {"no", XC_X_cursor}, {"forbidden", XC_X_cursor}, {"unavailable", XC_X_cursor},
    {"help", XC_question_arrow}, {"appstarting", XC_watch}, {"uparrow", XC_sb_up_arrow},
};

// An empty result means that nothing was typed, and handleEvent then sends no text event.
std::string encodeUtf8(uint32_t cp)
{
    std::string out;
    // 0, surrogates and values past U+10FFFF are not characters: nothing.
    if (cp != 0 && (cp < 0xD800 || cp > 0xDFFF) && cp < 0x110000)
        stdext::appendUtf8(out, static_cast<char32_t>(cp));
    return out;
}

} // namespace

// No X call happens before connect. The clipboard text starts as an empty string rather than a
// null pointer, because getClipboardText dereferences it without a check.
X11Backend::X11Backend()
    : m_clipboardText(std::make_shared<const std::string>()), m_clipboardServer(std::make_unique<X11ClipboardServer>())
{
}

X11Backend::~X11Backend() { destroy(); }

// An unknown name is not an error: it falls back to the left-pointing arrow, the same shape as
// "default".
unsigned X11Backend::systemCursorShape(std::string_view name)
{
    for (const auto& c : SystemCursors)
        if (name == c.name)
            return c.shape;
    return XC_left_ptr;
}

void X11Backend::connect()
{
    // A second call keeps the open connection, so the atoms and the input method are set up once
    // per connection.
    if (m_display)
        return;
    // Xlib must be told about threads before the display is opened, or its locks are not set up
    // for this connection.
    XInitThreads();
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        g_logger.fatal("Unable to open the X display");
        return;
    }
    installX11ErrorHandler();
    m_screen = DefaultScreen(m_display);
    // The size is stored here so that getDisplaySize can answer from another thread without
    // touching the connection.
    m_displayWidth = DisplayWidth(m_display, m_screen);
    m_displayHeight = DisplayHeight(m_display, m_screen);
    // False asks the server to create an atom that does not exist yet, so a name the window
    // manager has never used still gets a valid atom.
    auto atom = [this](const char* name) { return XInternAtom(m_display, name, False); };
    // The initializer is positional: the order here must match the order of the fields in the atom
    // structure.
    m_atoms = {atom("WM_PROTOCOLS"), atom("WM_DELETE_WINDOW"), atom("_NET_WM_STATE"),
               atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ"),
               atom("_NET_WM_STATE_FULLSCREEN"), atom("_NET_WM_ICON"), atom("_NET_WM_PID"), atom("_NET_WM_NAME"),
               atom("UTF8_STRING"), atom("CLIPBOARD")};
    // The server's own repeats then come without releases in between; the engine makes its own.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    readNumLockMask();
    // There is no window yet, so this opens the input method only; createWindow makes the context
    // later.
    openInputMethod();
}

// Finds which modifier bit Num Lock is bound to, since X does not fix it. The map has eight rows
// of max_keypermod key codes, one row per modifier; a match in row 4 gives 1 << 4 = 16, which is
// Mod2Mask. Without a match the mask stays 0 and Num Lock is reported as off.
void X11Backend::readNumLockMask()
{
    m_numLockMask = 0;
    const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
    if (XModifierKeymap* map = XGetModifierMapping(m_display)) {
        for (int mod = 0; mod < 8; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (numLock && map->modifiermap[mod * map->max_keypermod + k] == numLock)
                    m_numLockMask = 1u << mod;
        XFreeModifiermap(map);
    }
}

// Tries the input method named by the environment, then Xlib's built-in one. If both fail, typing
// still works through the plain lookup in typedText, and a callback waits for an input method to
// appear.
void X11Backend::openInputMethod()
{
    // The environment's locale picks the compose table and the input method;
    // one that Xlib cannot handle leaves the classic locale.
    if (!std::setlocale(LC_CTYPE, "") || !XSupportsLocale())
        std::setlocale(LC_CTYPE, "C");
    if (!XSetLocaleModifiers(""))
        XSetLocaleModifiers("@im=none");
    m_inputMethod = XOpenIM(m_display, nullptr, nullptr, nullptr);
    // The input method the environment names is not running: Xlib's own
    // composes from the locale's table.
    if (!m_inputMethod && XSetLocaleModifiers("@im=none"))
        m_inputMethod = XOpenIM(m_display, nullptr, nullptr, nullptr);
    if (!m_inputMethod) {
        g_logger.info("No X input method: keys type their own characters without composition");
        XRegisterIMInstantiateCallback(m_display, nullptr, nullptr, nullptr, onInputMethodAvailable,
                                       reinterpret_cast<XPointer>(this));
        return;
    }
    // Without this callback the backend would keep using the input method and context after their
    // server had gone.
    XIMCallback gone{reinterpret_cast<XPointer>(this), onInputMethodGone};
    XSetIMValues(m_inputMethod, XNDestroyCallback, &gone, nullptr);
    createInputContext();
}

// Needs both an input method and a window, which can arrive in either order. createWindow and
// onInputMethodAvailable therefore both call it, and it returns quietly while one is missing or
// when a context already exists.
void X11Backend::createInputContext()
{
    if (!m_inputMethod || !m_window || m_inputContext)
        return;
    m_inputContext = XCreateIC(m_inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                               m_window, XNFocusWindow, m_window, nullptr);
    if (!m_inputContext) {
        g_logger.info("The X input method has no context for this window: keys type without composition");
        // m_inputContext stays null, which sends typedText down its path without an input method.
        return;
    }
    // The input method may need events of its own on the window.
    long filterMask = 0;
    XGetICValues(m_inputContext, XNFilterEvents, &filterMask, nullptr);
    m_inputEventMask = filterMask;
    // XSelectInput replaces the whole mask, so the window's own events must be named again along
    // with the extra ones.
    XSelectInput(m_display, m_window, WindowEventMask | m_inputEventMask);
}

// The context belongs to the input method and has to go first. The callback is unregistered as
// well because it holds a pointer to this object.
void X11Backend::closeInputMethod()
{
    if (m_inputContext)
        XDestroyIC(m_inputContext);
    m_inputContext = nullptr;
    if (m_inputMethod)
        XCloseIM(m_inputMethod);
    m_inputMethod = nullptr;
    XUnregisterIMInstantiateCallback(m_display, nullptr, nullptr, nullptr, onInputMethodAvailable,
                                     reinterpret_cast<XPointer>(this));
}

// The input-method server went away and took its contexts with it.
void X11Backend::onInputMethodGone(XIM, char* self, char*)
{
    auto* backend = reinterpret_cast<X11Backend*>(self);
    // Xlib has already released both objects when this runs, so the pointers are only cleared.
    // Closing them here would free them twice.
    backend->m_inputMethod = nullptr;
    backend->m_inputContext = nullptr;
    // Wait for a replacement server; until it comes, typedText uses the plain key lookup.
    XRegisterIMInstantiateCallback(backend->m_display, nullptr, nullptr, nullptr, onInputMethodAvailable, self);
}

void X11Backend::onInputMethodAvailable(Display* display, char* self, char*)
{
    auto* backend = reinterpret_cast<X11Backend*>(self);
    if (backend->m_inputMethod)
        return;
    // Once an input method instance is available the wait is over, and leaving the callback in
    // place would have it run again for later instances.
    XUnregisterIMInstantiateCallback(display, nullptr, nullptr, nullptr, onInputMethodAvailable, self);
    backend->m_inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    if (!backend->m_inputMethod)
        return;
    XIMCallback gone{self, onInputMethodGone};
    XSetIMValues(backend->m_inputMethod, XNDestroyCallback, &gone, nullptr);
    backend->createInputContext();
}

// Picks a framebuffer configuration first, because the window must be created with that
// configuration's visual for the GL context to draw into it. Each failure before the last step is
// logged as fatal and returns at once, leaving the later members unset. The window stays unmapped
// until show.
void X11Backend::createWindow(const Point& pos, const Size& size, const Size& minimumSize)
{
    int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                        GLX_ALPHA_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(m_display, m_screen, attributes, &count);
    if (!configs || count == 0) {
        // Servers with 24-bit visuals only: take the colour without destination alpha.
        attributes[15] = 0;
        configs = glXChooseFBConfig(m_display, m_screen, attributes, &count);
    }
    if (!configs || count == 0) {
        g_logger.fatal("Could not find a suitable pixel format");
        return;
    }
    GLXFBConfig config = configs[0];
    // This frees the array only. The configuration copied out of it is a handle that stays valid
    // with the display.
    XFree(configs);
    m_fbConfig = config;
    XVisualInfo* visual = glXGetVisualFromFBConfig(m_display, config);
    if (!visual) {
        g_logger.fatal("Could not set the pixel format");
        return;
    }
    const Window root = RootWindow(m_display, m_screen);
    m_colormap = XCreateColormap(m_display, root, visual->visual, AllocNone);
    XSetWindowAttributes wa{};
    // The chosen visual may differ from the root window's. X then rejects a window that inherits
    // its colormap or border from the parent, so both are set explicitly.
    wa.colormap = m_colormap;
    wa.background_pixel = WhitePixel(m_display, m_screen);
    wa.border_pixel = 0;
    wa.event_mask = WindowEventMask;
    m_window = XCreateWindow(m_display, root, pos.x, pos.y, static_cast<unsigned>(size.width()),
                             static_cast<unsigned>(size.height()), 0, visual->depth, InputOutput, visual->visual,
                             CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &wa);
    XFree(visual);
    if (!m_window) {
        g_logger.fatal("Unable to create window");
        return;
    }
    XClassHint hint{const_cast<char*>("zaret"), const_cast<char*>(WindowClass)};
    XSetClassHint(m_display, m_window, &hint);
    Atom protocols[] = {m_atoms.wmDelete};
    // With WM_DELETE_WINDOW registered, the window manager sends a message when the player closes
    // the window instead of cutting the connection. handleEvent turns that message into
    // onNativeClose.
    XSetWMProtocols(m_display, m_window, protocols, 1);
    // Held in an unsigned long because Xlib reads format-32 data as longs; passing the address of
    // a pid_t would make it read past the value.
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(m_display, m_window, m_atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    applySizeHints(minimumSize);
    createInputContext();

    m_context = glXCreateNewContext(m_display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!m_context) {
        g_logger.fatal("Unable to create GL context");
        return;
    }
    if (!glXMakeCurrent(m_display, m_window, m_context))
        g_logger.fatal("Unable to make current GLX context");
    XFlush(m_display);
}

// XSetWMNormalHints replaces the whole property, so every call fills in all the hints again and
// not just the minimum size.
void X11Backend::applySizeHints(const Size& minimumSize)
{
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PWinGravity | PPosition;
    hints->min_width = minimumSize.width();
    hints->min_height = minimumSize.height();
    // Positions then name the client area's corner, as on every other call here.
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(m_display, m_window, hints);
    XFree(hints);
}

// Releases resources while the connection that owns them is still open, and closes the display
// last. Each handle is reset, so a second call, such as the one from the destructor, stops at the
// first check. Cursors from createCursor are not tracked here and stay with the caller until
// freeCursor.
void X11Backend::destroy()
{
    if (!m_display)
        return;
    if (m_context) {
        // The context is detached from the thread first, because GLX puts off destroying a context
        // that is still current.
        if (!glXMakeCurrent(m_display, None, nullptr))
            g_logger.error("Release of dc and rc failed.");
        glXDestroyContext(m_display, m_context);
        m_context = nullptr;
    }
    for (const auto& [shape, cursor] : m_systemCursors)
        XFreeCursor(m_display, cursor);
    m_systemCursors.clear();
    if (m_blank)
        XFreeCursor(m_display, m_blank);
    m_blank = 0;
    if (m_window)
        XDestroyWindow(m_display, m_window);
    m_window = 0;
    if (m_colormap)
        XFreeColormap(m_display, m_colormap);
    m_colormap = 0;
    closeInputMethod();
    *m_clipboardServer = X11ClipboardServer();
    XCloseDisplay(m_display);
    m_display = nullptr;
    m_mapped = false;
    m_ownsClipboard = false;
}

// Turns an X state mask into the engine's bits as they stand after the event. Pressing left Shift
// arrives with state 0 and yields Shift; releasing it arrives with ShiftMask set and yields 0.
// Mouse events pass keysym 0, which matches no modifier key, so their state is translated
// unchanged.
uint32_t X11Backend::modifiers(unsigned state, unsigned long keysym, bool pressed) const
{
    uint32_t mods = 0;
    if (state & ControlMask)
        mods |= Fw::KeyboardCtrlModifier;
    if (state & ShiftMask)
        mods |= Fw::KeyboardShiftModifier;
    if (state & Mod1Mask)
        mods |= Fw::KeyboardAltModifier;
    if (state & Mod4Mask)
        mods |= Fw::KeyboardMetaModifier;
    // The event's state is from before it: a modifier key changes its own bit now.
    uint32_t own = 0;
    switch (keysym) {
        case XK_Control_L: case XK_Control_R: own = Fw::KeyboardCtrlModifier; break;
        case XK_Shift_L: case XK_Shift_R: own = Fw::KeyboardShiftModifier; break;
        case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: own = Fw::KeyboardAltModifier; break;
        case XK_Super_L: case XK_Super_R: own = Fw::KeyboardMetaModifier; break;
        default: break;
    }
    return pressed ? mods | own : mods & ~own;
}

// Counts as maximized only when both directions are set: a window stretched just vertically gives
// false. A missing property gives false as well.
bool X11Backend::readMaximized()
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool vert = false, horz = false;
    if (XGetWindowProperty(m_display, m_window, m_atoms.netWmState, 0, 64, False, XA_ATOM, &type, &format, &items,
                           &after, &data) == Success && data) {
        // Format-32 items come back as longs, which is the size of Atom, so the buffer can be read
        // as an array of atoms.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            vert |= atoms[i] == m_atoms.netWmMaxVert;
            horz |= atoms[i] == m_atoms.netWmMaxHorz;
        }
        XFree(data);
    }
    return vert && horz;
}

void X11Backend::poll(WindowEventSink& sink)
{
    if (!m_display)
        return;
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        // The input method takes the keys it composes from and hands back what they type.
        if (XFilterEvent(&event, None))
            continue;
        handleEvent(event, sink);
    }
    // Runs on every poll, even when no event arrived, since a stalled transfer produces no events
    // to trigger it.
    m_clipboardServer->dropIdleTransfers(m_display);
}

// Returns the UTF-8 text of a key press, or an empty string if it types nothing. It must not be
// given a release, for which Xutf8LookupString is undefined; handleEvent leaves before that.
std::string X11Backend::typedText(XEvent& event)
{
    if (m_inputContext) {
        char buffer[64];
        KeySym keysym = NoSymbol;
        Status status = 0;
        int n = Xutf8LookupString(m_inputContext, &event.xkey, buffer, sizeof buffer, &keysym, &status);
        if (status == XBufferOverflow && n > 0) {
            // A long commit from an input method: asked again with room for it.
            std::string text(static_cast<size_t>(n), '\0');
            // On overflow the first call returned the size needed and consumed nothing, so the
            // same event can be looked up again.
            n = Xutf8LookupString(m_inputContext, &event.xkey, text.data(), n, &keysym, &status);
            text.resize(static_cast<size_t>(std::max(n, 0)));
            return status == XLookupChars || status == XLookupBoth ? text : std::string();
        }
        if (status == XLookupChars || status == XLookupBoth)
            return std::string(buffer, static_cast<size_t>(std::max(n, 0)));
        return {};
    }
    char buffer[32];
    KeySym keysym = NoSymbol;
    const int n = XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
    // Ctrl with a letter types a control character, which is no text.
    if (n == 1 && (static_cast<unsigned char>(buffer[0]) < 0x20 || buffer[0] == 0x7f))
        return std::string(buffer, 1);
    return encodeUtf8(keysymToUnicode(keysym));
}

void X11Backend::handleEvent(XEvent& ev, WindowEventSink& sink)
{
    switch (ev.type) {
        case KeyPress:
        case KeyRelease: {
            const bool pressed = ev.type == KeyPress;
            // What an input method composed comes without a key of its own.
            const KeySym keysym = ev.xkey.keycode ? XLookupKeysym(&ev.xkey, 0) : NoSymbol;
            const uint32_t mods = modifiers(ev.xkey.state, keysym, pressed);
            // The key goes out before its text, and text committed by an input method, with key
            // code 0, goes out as text alone.
            if (ev.xkey.keycode)
                sink.onNativeKey(keysym, pressed, (ev.xkey.state & m_numLockMask) != 0, mods);
            if (!pressed)
                break;
            const std::string text = typedText(ev);
            if (!text.empty())
                sink.onNativeText(text, mods);
            break;
        }
        case MappingNotify:
            // The player changed the keyboard layout.
            XRefreshKeyboardMapping(&ev.xmapping);
            // Num Lock may have moved to another modifier bit.
            if (ev.xmapping.request == MappingModifier)
                readNumLockMask();
            break;
        case ButtonPress:
        case ButtonRelease:
            sink.onNativeButton(static_cast<int>(ev.xbutton.button), ev.type == ButtonPress,
                                modifiers(ev.xbutton.state, 0, true));
            break;
        case MotionNotify:
            sink.onNativeMotion(ev.xmotion.x, ev.xmotion.y, modifiers(ev.xmotion.state, 0, true));
            break;
        case ConfigureNotify: {
            int x = ev.xconfigure.x, y = ev.xconfigure.y;
            Window child = 0;
            // The event's position can be relative to the window manager's frame, so the window's
            // own corner is translated to root coordinates. With a frame at (100, 50) and a title
            // bar 20 high, the event may say (0, 20) while the sink gets (100, 70).
            XTranslateCoordinates(m_display, m_window, RootWindow(m_display, m_screen), 0, 0, &x, &y, &child);
            sink.onNativeConfigure(Point(x, y), Size(ev.xconfigure.width, ev.xconfigure.height));
            break;
        }
        case MapNotify:
            m_mapped = true;
            sink.onNativeMapped(true);
            break;
        case UnmapNotify:
            m_mapped = false;
            sink.onNativeMapped(false);
            break;
        case FocusIn:
        case FocusOut:
            if (m_inputContext)
                ev.type == FocusIn ? XSetICFocus(m_inputContext) : XUnsetICFocus(m_inputContext);
            sink.onNativeFocus(ev.type == FocusIn);
            break;
        case PropertyNotify:
            // Events from other windows belong to clipboard transfers. On our own window only a
            // change of the window manager state matters.
            if (ev.xproperty.window != m_window)
                m_clipboardServer->onPropertyNotify(m_display, ev.xproperty);
            else if (ev.xproperty.atom == m_atoms.netWmState)
                sink.onNativeMaximized(readMaximized());
            break;
        case ClientMessage:
            if (ev.xclient.message_type == m_atoms.wmProtocols &&
                static_cast<unsigned long>(ev.xclient.data.l[0]) == m_atoms.wmDelete)
                sink.onNativeClose();
            break;
        case SelectionRequest: {
            std::shared_ptr<const std::string> text;
            {
                // Only the pointer is copied under the lock. The answer then works on that text
                // even if setClipboardText installs a new one meanwhile.
                std::lock_guard lock(m_clipboardMutex);
                text = m_clipboardText;
            }
            m_clipboardServer->answer(m_display, ev.xselectionrequest, std::move(text));
            break;
        }
        case SelectionClear:
            if (ev.xselectionclear.selection == m_atoms.clipboard)
                m_ownsClipboard = false;
            break;
        default: break;
    }
}

// Asks the window manager to change the state of a window it already manages; such a client must
// not edit the property itself. Up to two atoms fit in one message, with 0 for an unused second
// one, and the 1 in the last slot names a normal application as the source.
void X11Backend::sendWmState(bool add, unsigned long first, unsigned long second)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = m_window;
    ev.xclient.message_type = m_atoms.netWmState;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = add ? NetWmStateAdd : NetWmStateRemove;
    ev.xclient.data.l[1] = static_cast<long>(first);
    ev.xclient.data.l[2] = static_cast<long>(second);
    ev.xclient.data.l[3] = 1;
    // The message goes to the root window with these masks because that is where the window
    // manager listens.
    XSendEvent(m_display, RootWindow(m_display, m_screen), False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
    XFlush(m_display);
}

void X11Backend::show(bool maximized)
{
    if (!m_window)
        return;
    if (maximized) {
        // Read by the window manager when it maps the window.
        const Atom state[] = {m_atoms.netWmMaxVert, m_atoms.netWmMaxHorz};
        // Appending keeps a fullscreen atom that setFullscreen may have stored before the window
        // was shown.
        XChangeProperty(m_display, m_window, m_atoms.netWmState, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(state), 2);
    }
    XMapRaised(m_display, m_window);
    XFlush(m_display);
}

void X11Backend::hide()
{
    if (!m_window)
        return;
    // Besides unmapping, this sends the window manager the notice it needs to stop managing the
    // window. m_mapped changes later, when poll sees UnmapNotify.
    XWithdrawWindow(m_display, m_window, m_screen);
    XFlush(m_display);
}

void X11Backend::maximize()
{
    if (m_window)
        sendWmState(true, m_atoms.netWmMaxVert, m_atoms.netWmMaxHorz);
}

void X11Backend::moveResize(const Point& pos, const Size& size)
{
    if (!m_window)
        return;
    // X refuses a window with a zero width or height, so each is raised to at least 1.
    XMoveResizeWindow(m_display, m_window, pos.x, pos.y, static_cast<unsigned>(std::max(1, size.width())),
                      static_cast<unsigned>(std::max(1, size.height())));
    XFlush(m_display);
}

void X11Backend::setMinimumSize(const Size& size)
{
    if (m_window)
        applySizeHints(size);
}

// A mapped window has to ask the window manager with a message. Before that the state is written
// straight to the property, which the window manager reads when it maps the window.
void X11Backend::setFullscreen(bool fullscreen)
{
    if (!m_window)
        return;
    if (m_mapped) {
        sendWmState(fullscreen, m_atoms.netWmFullscreen, 0);
    } else if (fullscreen) {
        const Atom state = m_atoms.netWmFullscreen;
        XChangeProperty(m_display, m_window, m_atoms.netWmState, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(&state), 1);
    } else {
        XDeleteProperty(m_display, m_window, m_atoms.netWmState);
    }
}

// Tries the EXT call, which names the drawable, and then the MESA one, which acts on the current
// context. False means neither could set the interval.
bool X11Backend::setSwapInterval(int interval)
{
    if (!m_window)
        return false;
    const char* extensions = glXQueryExtensionsString(m_display, m_screen);
    const std::string_view ext = extensions ? extensions : "";
    // The extension string has to be checked first, since glXGetProcAddress may return a non-null
    // pointer for a function the driver does not support.
    if (ext.find("GLX_EXT_swap_control") != std::string_view::npos) {
        using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
        if (auto fn = reinterpret_cast<SwapIntervalExt>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")))) {
            fn(m_display, m_window, interval);
            return true;
        }
    }
    if (ext.find("GLX_MESA_swap_control") != std::string_view::npos) {
        using SwapIntervalMesa = int (*)(unsigned);
        if (auto fn = reinterpret_cast<SwapIntervalMesa>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
            return fn(static_cast<unsigned>(interval)) == 0;
    }
    return false;
}

void X11Backend::swapBuffers()
{
    if (m_window)
        glXSwapBuffers(m_display, m_window);
}

void X11Backend::setTitle(const std::string& utf8)
{
    if (!m_window)
        return;
    XChangeProperty(m_display, m_window, m_atoms.netWmName, m_atoms.utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    // The older WM_NAME property is set too, for window managers that do not read _NET_WM_NAME.
    const std::string latin1 = stdext::utf8_to_latin1(utf8);
    XStoreName(m_display, m_window, latin1.c_str());
    XFlush(m_display);
}

void X11Backend::setIcon(const Image& rgba)
{
    if (!m_window)
        return;
    // Format-32 properties are arrays of long, whatever its size.
    std::vector<unsigned long> data{static_cast<unsigned long>(rgba.getWidth()), static_cast<unsigned long>(rgba.getHeight())};
    const auto& px = rgba.getPixels();
    // The property holds width, height and then one ARGB value per pixel. RGBA bytes 10 20 30 40
    // in hex become 0x40102030. The loop condition skips an incomplete last pixel.
    for (size_t i = 0; i + 3 < px.size(); i += 4)
        data.push_back(static_cast<unsigned long>(px[i + 3]) << 24 | px[i] << 16 | px[i + 1] << 8 | px[i + 2]);
    XChangeProperty(m_display, m_window, m_atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XFlush(m_display);
}

WindowBackend::Cursor X11Backend::createCursor(const Image& rgba, const Point& hotSpot)
{
    if (!m_display)
        return 0;
    XcursorImage* image = XcursorImageCreate(rgba.getWidth(), rgba.getHeight());
    if (!image)
        return 0;
    // A hot spot outside the image is pulled to its edge, since X rejects one that lies outside
    // the cursor: x = 40 in an image 32 wide becomes 31.
    image->xhot = static_cast<XcursorDim>(std::clamp(hotSpot.x, 0, rgba.getWidth() - 1));
    image->yhot = static_cast<XcursorDim>(std::clamp(hotSpot.y, 0, rgba.getHeight() - 1));
    const auto& px = rgba.getPixels();
    for (size_t i = 0, p = 0; i + 3 < px.size(); i += 4, ++p) {
        const unsigned a = px[i + 3];
        // Xcursor takes premultiplied ARGB.
        image->pixels[p] = a << 24 | (px[i] * a / 255) << 16 | (px[i + 1] * a / 255) << 8 | (px[i + 2] * a / 255);
    }
    const ::Cursor cursor = XcursorImageLoadCursor(m_display, image);
    XcursorImageDestroy(image);
    return cursor;
}

// Each shape is created once and kept until destroy, so "hand" and "link" return the same handle.
WindowBackend::Cursor X11Backend::loadSystemCursor(std::string_view name)
{
    if (!m_display)
        return 0;
    const unsigned shape = systemCursorShape(name);
    auto it = m_systemCursors.find(shape);
    if (it == m_systemCursors.end())
        it = m_systemCursors.emplace(shape, XCreateFontCursor(m_display, shape)).first;
    return it->second;
}

void X11Backend::freeCursor(Cursor cursor)
{
    if (!m_display || !cursor)
        return;
    // Dropping the current cursor first also clears m_current. Otherwise setCursorVisible(true)
    // could later define a cursor that no longer exists.
    if (m_current == cursor)
        setCursor(0);
    XFreeCursor(m_display, cursor);
}

void X11Backend::setCursor(Cursor cursor)
{
    // Remembered even while the pointer is hidden or no window exists; setCursorVisible(true)
    // applies it later.
    m_current = cursor;
    if (!m_window || !m_cursorVisible)
        return;
    if (cursor)
        XDefineCursor(m_display, m_window, cursor);
    else
        XUndefineCursor(m_display, m_window);
    XFlush(m_display);
}

void X11Backend::setCursorVisible(bool visible)
{
    if (!m_window)
        return;
    // Must be set before setCursor is called below, which does nothing while the flag is false.
    m_cursorVisible = visible;
    if (visible) {
        setCursor(m_current);
        return;
    }
    if (!m_blank) {
        const char empty[8] = {};
        // The empty bitmap serves as both shape and mask, and a mask without set bits draws
        // nothing. The cursor is built at the first hide and reused until destroy; the pixmap is
        // not needed once the cursor exists.
        const Pixmap pixmap = XCreateBitmapFromData(m_display, m_window, empty, 8, 8);
        XColor black{};
        m_blank = XCreatePixmapCursor(m_display, pixmap, pixmap, &black, &black, 0, 0);
        XFreePixmap(m_display, pixmap);
    }
    XDefineCursor(m_display, m_window, m_blank);
    XFlush(m_display);
}

void X11Backend::setClipboardText(const std::string& utf8)
{
    if (!m_window)
        return;
    auto text = std::make_shared<const std::string>(utf8);
    {
        // The text is stored before ownership is claimed, so a request that follows the claim
        // already finds it.
        std::lock_guard lock(m_clipboardMutex);
        m_clipboardText = std::move(text);
    }
    XSetSelectionOwner(m_display, m_atoms.clipboard, m_window, CurrentTime);
    // The claim can fail without an error, so the server is asked who owns the selection now.
    // SelectionClear resets the flag when another program takes over.
    m_ownsClipboard = XGetSelectionOwner(m_display, m_atoms.clipboard) == m_window;
    XFlush(m_display);
}

std::string X11Backend::getClipboardText()
{
    // Our own text is answered from memory: asking the server would wait on
    // this very window, which may be the calling thread's.
    if (m_ownsClipboard) {
        std::lock_guard lock(m_clipboardMutex);
        return *m_clipboardText;
    }
    return x11clipboard::readText(500);
}

// Reads the values stored by connect and makes no X call.
Size X11Backend::getDisplaySize() { return Size(m_displayWidth.load(), m_displayHeight.load()); }
