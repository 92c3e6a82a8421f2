#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "framework/platform/platform_window.h"
#include "framework/platform/window_backend.h"

// The Linux window: Xlib with a GLX context behind a WindowBackend. Key codes
// come from X keysyms (group 0, level 0) so they do not depend on Shift,
// Caps lock or the layout's second group.
class X11Window : public PlatformWindow, private WindowEventSink
{
public:
    X11Window();
    ~X11Window() override;

    // Tests hand in a fake; the program uses the X11 one made at construction.
    // Returns the backend it replaces.
    std::unique_ptr<WindowBackend> setBackend(std::unique_ptr<WindowBackend> backend);

    void init() override;
    void terminate() override;
    void move(const Point& pos) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    void showMouse() override;
    void hideMouse() override;
    void displayFatalError(const std::string& message) override;
    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;
    void setSystemCursor(const std::string& name) override;
    void setTitle(const std::string& title) override;
    void setMinimumSize(const Size& minimumSize) override;
    void setFullscreen(bool fullscreen) override;
    void setVerticalSync(bool enable) override;
    void setIcon(const std::string& iconFile) override;
    void setClipboardText(const std::string& text) override;
    void setTitleBarColor(const Color& color) override;
    using PlatformWindow::setTitleBarColor;
    Size getDisplaySize() override;
    std::string getClipboardText() override;
    std::string getPlatformType() override { return "X11-GLX"; }
    int createColoredCursor(const ImagePtr& image, const Point& hotSpot) override;

    Fw::Key translateKeysym(unsigned long keysym, bool numLock) const;
    Color getTitleBarColor() const;
    bool isHidden() const { return m_hidden; }

private:
    struct CursorRecord
    {
        std::vector<ImagePtr> frames;
        std::vector<int> frameDelays;
        Point hotSpot;
        std::vector<WindowBackend::Cursor> handles; // made on the main thread when first shown
    };

    void onNativeKey(unsigned long keysym, bool pressed, bool numLock, uint32_t modifiers) override;
    void onNativeText(const std::string& utf8, uint32_t modifiers) override;
    void onNativeMotion(int x, int y, uint32_t modifiers) override;
    void onNativeButton(int button, bool pressed, uint32_t modifiers) override;
    void onNativeConfigure(const Point& pos, const Size& size) override;
    void onNativeMapped(bool mapped) override;
    void onNativeMaximized(bool maximized) override;
    void onNativeFocus(bool focused) override;
    void onNativeClose() override;

    void updateSize(bool forced);
    void handleMousePress(Fw::MouseButton button);
    void handleMouseRelease(Fw::MouseButton button);
    void advanceCursorAnimation();
    void releaseCursors();

    std::unique_ptr<WindowBackend> m_backend;
    bool m_created = false;
    bool m_hidden = true;
    Size m_nativeSize{600, 480};
    Point m_savedPos;
    Size m_savedSize;

    // Cursors may be registered from the logic thread while the main thread shows them.
    std::mutex m_cursorMutex;
    std::vector<CursorRecord> m_cursorList;
    int m_cursorIndex = -1;
    int m_cursorFrame = 0;
    int64_t m_cursorFrameStart = 0;
    WindowBackend::Cursor m_currentCursor = 0;

    mutable std::mutex m_colorMutex;
    Color m_titleBarColor;
};
