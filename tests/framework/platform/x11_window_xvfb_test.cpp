#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "framework/graphics/image.h"
#include "framework/platform/platform.h"
#include "framework/platform/x11_backend.h"
#include "framework/platform/x11_clipboard.h"
#include "framework/platform/x11_clipboard_server.h"
#include "framework/platform/x11_test_display.h"
#include "framework/platform/x11_window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <GL/gl.h>

extern char** environ;

// These run against a real X server (the test command starts a virtual one).
namespace {

class XvfbWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("DISPLAY"))
            return;
        // A UTF-8 locale that every system has: its compose table gives the dead keys.
        setenv("LC_ALL", "C.UTF-8", 1);
        s_hold = std::make_unique<xtest::TestDisplay>();
        g_window.init();
        g_window.show();
        pumpUntil([] { return g_window.isVisible(); });
    }
    static void TearDownTestSuite()
    {
        if (std::getenv("DISPLAY"))
            g_window.terminate();
        s_hold.reset();
    }

    // Keeps the server up while the window connects.
    static inline std::unique_ptr<xtest::TestDisplay> s_hold;
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
    }
    // Every test starts on the window as it opened.
    void TearDown() override
    {
        if (!std::getenv("DISPLAY") || g_window.getSize() == OpenSize)
            return;
        g_window.resize(OpenSize);
        EXPECT_TRUE(pumpUntil([] { return g_window.getSize() == OpenSize; }));
    }
    static constexpr Size OpenSize{600, 480};

    // Polls the window until the condition holds, for at most `bound`.
    static bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(2))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            g_window.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Pointer and focus on our window, as a window manager would give them;
    // the test display then types into it.
    static void focusWindow(Display* test, std::vector<InputEvent>& events)
    {
        const Point pos = g_window.getPosition();
        XTestFakeMotionEvent(test, -1, pos.x + 50, pos.y + 60, 0);
        XSync(test, False);
        EXPECT_TRUE(pumpUntil([&] { return !events.empty(); }));
        XSetInputFocus(test, xtest::findWindowOfProcess(test, ::getpid()), RevertToPointerRoot, CurrentTime);
        XSync(test, False);
        EXPECT_TRUE(pumpUntil([] { return g_window.hasFocus(); }));
        events.clear();
    }

    static void tap(Display* test, KeyCode key)
    {
        XTestFakeKeyEvent(test, key, True, 0);
        XTestFakeKeyEvent(test, key, False, 0);
    }

    static std::vector<std::string> texts(const std::vector<InputEvent>& events)
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.type == Fw::KeyTextInputEvent)
                out.push_back(e.keyText);
        return out;
    }
};

// Runs setxkbmap with these arguments on the test display and waits for it.
bool runSetxkbmap(std::vector<std::string> args)
{
    args.insert(args.begin(), "setxkbmap");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "setxkbmap", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A keyboard layout of the server's for one test; the server's own again after it.
struct ServerLayout
{
    bool loaded;
    explicit ServerLayout(std::vector<std::string> args) : loaded(runSetxkbmap(std::move(args))) {}
    ~ServerLayout()
    {
        runSetxkbmap({"-layout", "us", "-variant", ""});
        xtest::TestDisplay display;
        XkbLockGroup(display, XkbUseCoreKbd, 0);
        XSync(display, False);
        for (int i = 0; i < 20; ++i)
            g_window.poll();
    }
};

// A text of a few megabytes whose every line differs, so a lost or repeated piece shows.
std::string largeText()
{
    std::string text;
    for (int line = 0; text.size() < (3u << 20); ++line)
        text += std::to_string(line) + " \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xce\xb1\xce\xb2\xce\xb3\n";
    return text;
}

} // namespace

TEST_F(XvfbWindow, OpensWithACurrentContext)
{
    EXPECT_TRUE(g_window.isVisible());
    EXPECT_EQ(g_window.getSize(), OpenSize);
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
    const xtest::TestDisplay test;
    ASSERT_TRUE(test.get());
    focusWindow(test, events);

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
    g_window.setOnInputEvent(nullptr);
}

TEST_F(XvfbWindow, KeysTypeTheCharactersOfTheActiveLayout)
{
    std::vector<InputEvent> events;
    g_window.setOnInputEvent([&](const InputEvent& e) { events.push_back(e); });
    // A player with a Latin and a Cyrillic layout, switched to the second.
    const ServerLayout layout({"-layout", "us,ru"});
    ASSERT_TRUE(layout.loaded);
    const xtest::TestDisplay test;
    ASSERT_TRUE(test.get());
    focusWindow(test, events);
    XkbLockGroup(test, XkbUseCoreKbd, 1);
    const KeyCode a = XKeysymToKeycode(test, XK_a), shift = XKeysymToKeycode(test, XK_Shift_L);
    tap(test, a);
    XTestFakeKeyEvent(test, shift, True, 0);
    tap(test, XKeysymToKeycode(test, XK_b));
    XTestFakeKeyEvent(test, shift, False, 0);
    XSync(test, False);
    EXPECT_TRUE(pumpUntil([&] { return texts(events).size() == 2; }));
    EXPECT_EQ(texts(events), (std::vector<std::string>{"\xd1\x84", "\xd0\x98"})); // ф, И
    // Key codes stay those of the first layout, so shortcuts work in either.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].type, Fw::KeyDownInputEvent);
    EXPECT_EQ(events[0].keyCode, Fw::KeyA);
    g_window.setOnInputEvent(nullptr);
}

TEST_F(XvfbWindow, ADeadKeyComposesWithTheNextLetter)
{
    std::vector<InputEvent> events;
    g_window.setOnInputEvent([&](const InputEvent& e) { events.push_back(e); });
    const ServerLayout layout({"-layout", "us", "-variant", "intl"});
    ASSERT_TRUE(layout.loaded);
    const xtest::TestDisplay test;
    ASSERT_TRUE(test.get());
    const KeyCode acute = XKeysymToKeycode(test, XK_dead_acute), e = XKeysymToKeycode(test, XK_e);
    ASSERT_NE(acute, 0) << "the layout has no dead acute";
    focusWindow(test, events);
    tap(test, acute);
    tap(test, e);
    tap(test, XKeysymToKeycode(test, XK_a));
    XSync(test, False);
    EXPECT_TRUE(pumpUntil([&] { return texts(events).size() == 2; }));
    // The dead key types nothing of its own; the keys the input method composed from make no key events.
    EXPECT_EQ(texts(events), (std::vector<std::string>{"\xc3\xa9", "a"}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].type, Fw::KeyTextInputEvent);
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
        const xtest::TestDisplay d;
        X11ClipboardServer server;
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d.get()), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
        XSync(d, False);
        owned.set_value();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type == SelectionRequest)
                    server.answer(d, ev.xselectionrequest, std::make_shared<const std::string>(other));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    owned.get_future().wait();
    for (int i = 0; i < 20; ++i)
        g_window.poll(); // takes the selection-clear
    EXPECT_EQ(g_window.getClipboardText(), other);
    stop = true;
    owner.join();
}

TEST_F(XvfbWindow, LargeClipboardTextsTravelInPieces)
{
    const std::string text = largeText();

    // Another client sends its text incrementally, in pieces of its own size.
    std::promise<void> owned;
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        const xtest::TestDisplay d;
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
        const Atom incr = XInternAtom(d, "INCR", False);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d.get()), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        owned.set_value();
        Window requestor = 0;
        Atom property = None;
        size_t offset = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = ev.xselectionrequest;
                    XSelectionEvent reply{SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, None, r.time};
                    if (r.target == utf8) {
                        requestor = r.requestor, property = r.property, offset = 0;
                        XSelectInput(d, requestor, PropertyChangeMask);
                        const long size = static_cast<long>(text.size());
                        XChangeProperty(d, requestor, property, incr, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(&size), 1);
                        reply.property = property;
                    }
                    XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                } else if (ev.type == PropertyNotify && ev.xproperty.window == requestor &&
                           ev.xproperty.atom == property && ev.xproperty.state == PropertyDelete) {
                    const size_t piece = std::min<size_t>(100000, text.size() - offset);
                    XChangeProperty(d, requestor, property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.data() + offset), static_cast<int>(piece));
                    offset += piece;
                }
                XFlush(d);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    owned.get_future().wait();
    for (int i = 0; i < 20; ++i)
        g_window.poll(); // takes the selection-clear should the window own the clipboard
    // Compared whole: a mismatch prints sizes, not megabytes of text.
    const std::string taken = g_window.getClipboardText();
    EXPECT_EQ(taken.size(), text.size());
    EXPECT_TRUE(taken == text);
    stop = true;
    owner.join();

    // The window sends its own the same way: more than one X request holds.
    // The whole transfer gets a long bound: an instrumented build on a busy
    // machine polls far slower than the two seconds small exchanges get.
    ASSERT_GT(text.size(), X11ClipboardServer::MaxPieceBytes);
    g_window.setClipboardText(text);
    auto reader = std::async(std::launch::async, [] { return x11clipboard::readText(2000); });
    EXPECT_TRUE(pumpUntil([&] { return reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(60)));
    const std::string read = reader.get();
    EXPECT_EQ(read.size(), text.size());
    EXPECT_TRUE(read == text);
}

TEST_F(XvfbWindow, RequestsAboutVanishedWindowsFailWithoutEndingTheProcess)
{
    const xtest::TestDisplay mine, theirs;
    ASSERT_TRUE(mine.get() && theirs.get());
    const Window gone = XCreateSimpleWindow(theirs, DefaultRootWindow(theirs.get()), 0, 0, 1, 1, 0, 0, 0);
    XSync(theirs, False);
    XDestroyWindow(theirs, gone);
    XSync(theirs, False);
    {
        X11ErrorTrap trap(mine);
        XStoreName(mine, gone, "late");
        EXPECT_FALSE(trap.sync());
        EXPECT_EQ(trap.errors(), 1);
    }

    // Walking the windows of a client that keeps making and dropping them.
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int i = 0; i < 5000 && !stop; ++i) {
            const Window w = XCreateSimpleWindow(theirs, DefaultRootWindow(theirs.get()), 0, 0, 1, 1, 0, 0, 0);
            const long pid = i; // format-32 properties are arrays of long
            XChangeProperty(theirs, w, XInternAtom(theirs, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
            XDestroyWindow(theirs, w);
            if (i % 16 == 0)
                XSync(theirs, False);
        }
    });
    // No process has this id; the churning windows carry small ones.
    const pid_t nobody = 2000000000;
    for (int walk = 0; walk < 300; ++walk)
        EXPECT_EQ(xtest::findWindowOfProcess(mine, nobody), 0u);
    // Our own window is found among them.
    EXPECT_NE(xtest::findWindowOfProcess(mine, ::getpid()), 0u);
    stop = true;
    churn.join();
}
