#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "framework/platform/window_backend.h"

typedef struct _XDisplay Display;
typedef struct __GLXcontextRec* GLXContext;
typedef struct _XIM* XIM;
typedef struct _XIC* XIC;
union _XEvent;
class X11ClipboardServer;

// Xlib, GLX and Xcursor behind the window. Owned by the main thread; only
// getClipboardText and getDisplaySize are called from elsewhere.
//
// Typed text comes through an X input method in the locale of the
// environment (dead keys, compose sequences, input-method servers) and is
// handed on as UTF-8 whatever the locale's own character set; without an
// input method each key types the character of its keysym.
class X11Backend : public WindowBackend
{
public:
    X11Backend();
    ~X11Backend() override;

    void connect() override;
    void createWindow(const Point& pos, const Size& size, const Size& minimumSize) override;
    void destroy() override;
    void poll(WindowEventSink& sink) override;
    void show(bool maximized) override;
    void hide() override;
    void maximize() override;
    void moveResize(const Point& pos, const Size& size) override;
    void setMinimumSize(const Size& size) override;
    void setFullscreen(bool fullscreen) override;
    bool setSwapInterval(int interval) override;
    void swapBuffers() override;
    void setTitle(const std::string& utf8) override;
    void setIcon(const Image& rgba) override;
    Cursor createCursor(const Image& rgba, const Point& hotSpot) override;
    Cursor loadSystemCursor(std::string_view name) override;
    void freeCursor(Cursor cursor) override;
    void setCursor(Cursor cursor) override;
    void setCursorVisible(bool visible) override;
    void setClipboardText(const std::string& utf8) override;
    std::string getClipboardText() override;
    Size getDisplaySize() override;

    // The cursor-font shape that stands for a system cursor name; the arrow for unknown names.
    static unsigned systemCursorShape(std::string_view name);

    Display* display() const { return m_display; }
    unsigned long window() const { return m_window; }
    bool hasInputMethod() const { return m_inputContext != nullptr; }

private:
    void handleEvent(_XEvent& event, WindowEventSink& sink);
    void openInputMethod();
    void createInputContext();
    void closeInputMethod();
    std::string typedText(_XEvent& event);
    void readNumLockMask();
    static void onInputMethodGone(XIM im, char* self, char* unused);
    static void onInputMethodAvailable(Display* display, char* self, char* unused);
    uint32_t modifiers(unsigned state, unsigned long keysym, bool pressed) const;
    void sendWmState(bool add, unsigned long first, unsigned long second);
    void applySizeHints(const Size& minimumSize);
    bool readMaximized();

    Display* m_display = nullptr;
    int m_screen = 0;
    unsigned long m_window = 0;
    unsigned long m_colormap = 0;
    void* m_fbConfig = nullptr;
    GLXContext m_context = nullptr;
    bool m_mapped = false;
    unsigned m_numLockMask = 0;
    std::atomic<int> m_displayWidth{0}, m_displayHeight{0};
    Cursor m_current = 0;
    Cursor m_blank = 0;
    bool m_cursorVisible = true;
    std::unordered_map<unsigned, Cursor> m_systemCursors;

    struct Atoms
    {
        unsigned long wmProtocols, wmDelete, netWmState, netWmMaxVert, netWmMaxHorz, netWmFullscreen, netWmIcon,
            netWmPid, netWmName, utf8, clipboard;
    } m_atoms{};

    XIM m_inputMethod = nullptr;
    XIC m_inputContext = nullptr;
    long m_inputEventMask = 0;

    std::mutex m_clipboardMutex;
    std::shared_ptr<const std::string> m_clipboardText;
    std::atomic<bool> m_ownsClipboard{false};
    std::unique_ptr<X11ClipboardServer> m_clipboardServer;
};
