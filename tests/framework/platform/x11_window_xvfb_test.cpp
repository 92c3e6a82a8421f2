#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <GL/gl.h>

#include <chrono>
#include <future>
#include <thread>

#include "framework/graphics/image.h"
#include "framework/platform/platform.h"
#include "framework/platform/x11_clipboard.h"
#include "framework/platform/x11_backend.h"
#include "framework/platform/x11_window.h"

// These run against a real X server (the test command starts a virtual one).
namespace {

class XvfbWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("DISPLAY"))
            return;
        g_window.init();
        g_window.show();
        pumpUntil([] { return g_window.isVisible(); });
    }
    static void TearDownTestSuite()
    {
        if (std::getenv("DISPLAY"))
            g_window.terminate();
    }
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
    }

    // Polls the window until the condition holds, for at most two seconds.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            g_window.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

} // namespace

TEST_F(XvfbWindow, OpensWithACurrentContext)
{
    EXPECT_TRUE(g_window.isVisible());
    EXPECT_EQ(g_window.getSize(), Size(600, 480));
    ASSERT_NE(glGetString(GL_VERSION), nullptr);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[0], 0);
    g_window.swapBuffers();
    g_window.setVerticalSync(true);
    g_window.setTitle("Zaret \xe2\x9c\x93");
    EXPECT_TRUE(g_platform.isProcessRunning("BASED_ON_ZARET_GAME_ENGINE"));
    EXPECT_FALSE(g_platform.isProcessRunning("NO_SUCH_WINDOW_CLASS"));

    g_window.resize(Size(700, 520));
    EXPECT_TRUE(pumpUntil([] { return g_window.getSize() == Size(700, 520); }));
    g_window.resize(Size(100, 100)); // below the minimum
    g_window.move(Point(30, 40));
    EXPECT_TRUE(pumpUntil([] { return g_window.getPosition() == Point(30, 40); }));
    EXPECT_EQ(g_window.getSize(), Size(700, 520));

    auto image = std::make_shared<Image>(Size(2, 2), 4);
    const int cursor = g_window.createColoredCursor(image, Point(1, 1));
    EXPECT_GE(cursor, 0);
    g_window.setMouseCursor(cursor);
    g_window.setSystemCursor("hand");
    g_window.hideMouse();
    g_window.showMouse();
    g_window.restoreMouseCursor();
    g_window.poll();
}

TEST_F(XvfbWindow, SynthesisedKeyAndClickReachTheInputCallback)
{
    std::vector<InputEvent> events;
    g_window.setOnInputEvent([&](const InputEvent& e) { events.push_back(e); });
    Display* test = XOpenDisplay(nullptr);
    ASSERT_TRUE(test);
    // Focus and pointer on our window: no window manager does it here.
    const Point pos = g_window.getPosition();
    XTestFakeMotionEvent(test, -1, pos.x + 50, pos.y + 60, 0);
    XSync(test, False);
    pumpUntil([&] { return !events.empty(); });
    XSetInputFocus(test, PointerRoot, RevertToPointerRoot, CurrentTime);
    events.clear();

    XTestFakeKeyEvent(test, XKeysymToKeycode(test, XK_a), True, 0);
    XTestFakeKeyEvent(test, XKeysymToKeycode(test, XK_a), False, 0);
    XTestFakeButtonEvent(test, 1, True, 0);
    XTestFakeButtonEvent(test, 1, False, 0);
    XSync(test, False);
    auto has = [&](Fw::InputEventType type) {
        for (const auto& e : events)
            if (e.type == type)
                return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil([&] { return has(Fw::MouseReleaseInputEvent); }));
    std::vector<int> types;
    for (const auto& e : events)
        types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<int>{Fw::KeyDownInputEvent, Fw::KeyPressInputEvent, Fw::KeyTextInputEvent,
                                       Fw::KeyUpInputEvent, Fw::MousePressInputEvent, Fw::MouseReleaseInputEvent}));
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0].keyCode, Fw::KeyA);
    EXPECT_EQ(events[2].keyText, "a");
    EXPECT_EQ(events[4].mouseButton, Fw::MouseLeftButton);
    EXPECT_EQ(g_window.getMousePosition(), Point(50, 60));

    // Shift comes with the next key, and with no key event of its own.
    events.clear();
    XTestFakeKeyEvent(test, XKeysymToKeycode(test, XK_Shift_L), True, 0);
    XTestFakeKeyEvent(test, XKeysymToKeycode(test, XK_b), True, 0);
    XTestFakeKeyEvent(test, XKeysymToKeycode(test, XK_b), False, 0);
    XTestFakeKeyEvent(test, XKeysymToKeycode(test, XK_Shift_L), False, 0);
    XSync(test, False);
    EXPECT_TRUE(pumpUntil([&] { return has(Fw::KeyUpInputEvent); }));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].keyCode, Fw::Key(66));
    EXPECT_EQ(events[0].keyboardModifiers, uint32_t(Fw::KeyboardShiftModifier));
    EXPECT_EQ(events[2].keyText, "B");
    XCloseDisplay(test);
    g_window.setOnInputEvent(nullptr);
}

TEST_F(XvfbWindow, ClipboardCarriesUtf8BothWays)
{
    const std::string text = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac";
    g_window.setClipboardText(text);
    EXPECT_EQ(g_window.getClipboardText(), text);

    // Another client reads it: the window answers while it polls.
    auto reader = std::async(std::launch::async, [] { return x11clipboard::readText(2000); });
    pumpUntil([&] { return reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(reader.get(), text);

    // Another client owns it: the window reads it from there.
    const std::string other = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    std::promise<void> owned;
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        Display* d = XOpenDisplay(nullptr);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
        XSync(d, False);
        owned.set_value();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type == SelectionRequest)
                    x11clipboard::answerRequest(d, ev.xselectionrequest, other);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        XCloseDisplay(d);
    });
    owned.get_future().wait();
    for (int i = 0; i < 20; ++i)
        g_window.poll(); // takes the selection-clear
    EXPECT_EQ(g_window.getClipboardText(), other);
    stop = true;
    owner.join();
}
