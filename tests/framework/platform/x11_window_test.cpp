/*
 * Drives an X11Window over a fake backend and checks both directions: native events turned into
 * engine events, and window calls turned into backend calls. A test queues a closure on the
 * backend and polls; the window passes itself in as the event sink, translates what it is told and
 * calls the fixture's recorders. Time is the fixture's clock, so key repeats and cursor frames
 * advance in exact steps without sleeping. The dispatcher, logger, resources and statistics are
 * the global ones, so tests that use them set up or drain them on the spot.
 */
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stats.h"
#include "framework/graphics/image.h"
#include "framework/graphics/png_fixtures.h"
#include "framework/platform/fake_window_backend.h"
#include "framework/platform/x11_window.h"

namespace {

// A window on the fake backend with a settable clock and a log of delivered events.
struct WindowFixture : ::testing::Test
{
    // What the window asked of the backend shows up here. It is declared before the window so that
    // it is still alive while the window and its backend are destroyed.
    FakeWindowBackend::State native;
    // Not owned: the window holds the backend, and this pointer is kept to reach its queue of
    // pending events.
    FakeWindowBackend* backend = nullptr;
    X11Window window;
    // Milliseconds. It stands still unless a test adds to it, so polls in a row can see the same
    // time.
    int64_t clock = 1000;
    std::vector<InputEvent> events;
    std::vector<Size> resizes;

    // The backend, clock and callbacks go in before init, so init already runs on the fake and its
    // events are recorded.
    WindowFixture()
    {
        auto fake = std::make_unique<FakeWindowBackend>(native);
        // Taken before the move below, which leaves the unique_ptr empty.
        backend = fake.get();
        window.setBackend(std::move(fake));
        window.setClockSource([this] { return clock; });
        window.setOnInputEvent([this](const InputEvent& e) { events.push_back(e); });
        window.setOnResize([this](const Size& s) { resizes.push_back(s); });
        window.init();
    }

    // Delivery is finished when this returns, because the poll runs the closure at once. The same
    // poll also does the window's timed work, so a key that is held may repeat here if the clock
    // was moved before.
    void native_(std::function<void(WindowEventSink&)> e)
    {
        backend->pending.push_back(std::move(e));
        window.poll();
    }
    // The modifier state is passed on as given and not worked out from the keysym: a test that
    // presses Shift has to name Shift in it as well.
    void key(unsigned long keysym, bool pressed, bool numLock = false, uint32_t mods = 0)
    {
        native_([=](WindowEventSink& s) { s.onNativeKey(keysym, pressed, numLock, mods); });
    }
    // The size is told before the window is shown, both within one poll. The corner (10, 20) is
    // the one the fullscreen test expects to get back.
    void mapAndConfigure(Size size)
    {
        native_([=](WindowEventSink& s) {
            s.onNativeConfigure(Point(10, 20), size);
            s.onNativeMapped(true);
        });
    }

    std::vector<std::pair<int, int>> typesAndKeys() const
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& e : events)
            out.emplace_back(e.type, e.keyCode);
        return out;
    }
};

using P = std::pair<int, int>;

} // namespace

// A result of 0 means the engine has no key for the keysym, as for Shift, Ctrl and Alt. Letters
// give the upper-case code whatever their case, so XK_a is 65. Function keys are not one unbroken
// run: F5 is 132 but F6 is 134. Keypad keys depend on Num Lock: Home and 7 both give 148 with it
// off and 0 with it on.
TEST_F(WindowFixture, KeysymsTranslateToEngineKeyCodes)
{
    struct Case
    {
        unsigned long keysym;
        bool numLock;
        int key;
    } cases[] = {
        {XK_a, false, 65}, {XK_Z, false, 90}, {XK_0, false, 48}, {XK_9, false, 57}, {XK_F5, false, 132},
        {XK_F6, false, 134}, {XK_F12, false, 140}, {XK_Escape, false, 1}, {XK_Return, false, 5},
        {XK_KP_Enter, false, 5}, {XK_ISO_Left_Tab, false, 2}, {XK_grave, false, 96}, {XK_Menu, false, 26},
        {XK_KP_Home, false, 148}, {XK_KP_Insert, false, 141}, {XK_KP_Prior, false, 150}, {XK_KP_Begin, false, 146},
        {XK_KP_7, false, 148}, {XK_KP_Home, true, 0}, {XK_KP_7, true, 0}, {XK_KP_Delete, false, 7},
        {XK_KP_Decimal, true, 0}, {XK_KP_Add, false, 0}, {XK_KP_Separator, false, 0},
        {XK_Shift_L, false, 0}, {XK_Control_R, false, 0}, {XK_Alt_L, false, 0}, {XK_Super_L, false, 0},
        {XK_Num_Lock, false, 18}, {XK_udiaeresis, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window.translateKeysym(c.keysym, c.numLock), c.key) << std::hex << c.keysym << " numlock " << c.numLock;
}

TEST_F(WindowFixture, HeldKeyRepeatsOnTheEnginesOwnClock)
{
    key(XK_a, true);
    key(XK_a, true); // the server's own repeat adds nothing
    EXPECT_EQ(typesAndKeys(), (std::vector<P>{{Fw::KeyDownInputEvent, 65}, {Fw::KeyPressInputEvent, 65}}));
    events.clear();
    // Ten steps of 10 ms make 100 ms, and the default delay is 30 ms, so repeats fall at 30, 60
    // and 90 ms. The ticks on each event are the time since the press, not since the last repeat.
    for (int step = 0; step < 10; ++step) {
        clock += 10;
        window.poll();
    }
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].autoRepeatTicks, 30);
    EXPECT_EQ(events[1].autoRepeatTicks, 60);
    EXPECT_EQ(events[2].autoRepeatTicks, 90);
    for (const auto& e : events)
        EXPECT_EQ(P(e.type, e.keyCode), P(Fw::KeyPressInputEvent, 65));

    // A slower key of its own; delays for codes above 150 are ignored.
    window.setKeyDelay(65, 200);
    window.setKeyDelay(200, 5);
    events.clear();
    for (int step = 0; step < 40; ++step) {
        clock += 10;
        window.poll();
    }
    // At 200 ms apart, 400 ms hold two repeats; the default delay would have given thirteen.
    EXPECT_EQ(events.size(), 2u);
    EXPECT_TRUE(window.isKeyPressed(65));
    EXPECT_FALSE(window.isKeyPressed(200));
    key(XK_a, false);
    EXPECT_EQ(events.back().type, Fw::KeyUpInputEvent);
    EXPECT_FALSE(window.isKeyPressed(65));

    // The repeat pass runs at most every 2 ms.
    key(XK_b, true);
    events.clear();
    // With no delay a repeat is due at each pass, so the gap between passes is the one limit left:
    // nothing 1 ms after the last pass, one event after 2 ms.
    window.setKeyDelay(66, 0);
    clock += 1;
    window.poll();
    EXPECT_TRUE(events.empty());
    clock += 1;
    window.poll();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(WindowFixture, ModifiersTravelOnEventsButMakeNoKeyEvents)
{
    // Two receivers are compared: a modifier key reaches the added listener with its state, while
    // the main callback stays silent.
    std::vector<uint32_t> heard;
    window.addInputListener([&](const InputEvent& e) { heard.push_back(e.keyboardModifiers); });
    key(XK_Shift_L, true, false, Fw::KeyboardShiftModifier);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(heard, std::vector<uint32_t>{Fw::KeyboardShiftModifier});
    key(XK_Control_L, true, false, Fw::KeyboardShiftModifier | Fw::KeyboardCtrlModifier);
    key(XK_x, true, false, Fw::KeyboardShiftModifier | Fw::KeyboardCtrlModifier);
    // The two events are the down and the press of X; Ctrl added none.
    ASSERT_EQ(events.size(), 2u);
    // Shift and Ctrl held together come out as 21, on the event and in the window's own state
    // alike.
    EXPECT_EQ(events[0].keyboardModifiers, 21u);
    EXPECT_EQ(window.getKeyboardModifiers(), 21u);
    native_([](WindowEventSink& s) { s.onNativeText("\x18", 17); }); // Ctrl+X as a control character
    native_([](WindowEventSink& s) { s.onNativeText("\xc3\xa9", 0); });
    // Two texts went in and one event was added: the control character was dropped, the two-byte
    // letter kept whole.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].type, Fw::KeyTextInputEvent);
    EXPECT_EQ(events[2].keyText, "\xc3\xa9");
}

// Text is cut into characters, not bytes: a letter, a four-byte character and a letter arrive as
// six bytes and leave as three events. Bytes that form no complete character give no event at all.
TEST_F(WindowFixture, EachTypedCharacterIsOneTextEvent)
{
    struct Case
    {
        std::string typed;
        std::vector<std::string> texts;
    };
    // A literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the escape in front of it.
    const Case cases[] = {
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", {"\xe6\x97\xa5", "\xe6\x9c\xac", "\xe8\xaa\x9e"}}, // a commit of three
        {"a\xf0\x9f\x98\x80" "b", {"a", "\xf0\x9f\x98\x80", "b"}},
        {"\x01", {}},          // Ctrl+A
        {"x\x7f\ty", {"x", "y"}}, // control characters are no text
        {"\xff\xfe", {}},     // not UTF-8
        {"\xc3", {}},          // cut off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each row starts from an empty log, since the window keeps appending to the same one.
        events.clear();
        native_([&](WindowEventSink& s) { s.onNativeText(c.typed, 0); });
        std::vector<std::string> texts;
        for (const auto& e : events) {
            EXPECT_EQ(e.type, Fw::KeyTextInputEvent);
            texts.push_back(e.keyText);
        }
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(WindowFixture, EveryPollIsTimed)
{
    // The statistics are global; clearing them first means a PollWindow row found afterwards comes
    // from this poll. The sleep counts towards it because the closure runs inside the poll.
    g_stats.clear(2);
    // Rows of no time at all do not show in the report: this poll takes some.
    native_([](WindowEventSink&) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    EXPECT_NE(g_stats.get(2, 10, false).find("PollWindow"), std::string::npos);
}

// Keypad keysyms translate differently once Num Lock changes, so a later release might no longer
// match the code that was pressed. Up (149) is therefore let go before Num Lock's own release
// (18).
TEST_F(WindowFixture, NumLockReleaseLetsGoOfHeldKeypadKeysFirst)
{
    key(XK_KP_Up, true);
    key(XK_Num_Lock, true);
    events.clear();
    key(XK_Num_Lock, false);
    EXPECT_EQ(typesAndKeys(), (std::vector<P>{{Fw::KeyUpInputEvent, 149}, {Fw::KeyUpInputEvent, 18}}));
}

TEST_F(WindowFixture, FocusChangesReleaseEveryKeyAndButton)
{
    mapAndConfigure(Size(800, 600));
    key(XK_a, true);
    key(XK_Left, true);
    native_([](WindowEventSink& s) { s.onNativeButton(1, true, 0); s.onNativeButton(3, true, 0); });
    // MouseNoButton asks whether any button is down at all.
    EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseNoButton));
    EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseRightButton));
    events.clear();
    native_([](WindowEventSink& s) { s.onNativeFocus(false); });
    // The releases come in order of key code, not of pressing: Left (16) precedes A (65) although
    // A went down first.
    EXPECT_EQ(typesAndKeys(), (std::vector<P>{{Fw::KeyUpInputEvent, 16}, {Fw::KeyUpInputEvent, 65}}));
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseNoButton));
    EXPECT_FALSE(window.hasFocus());
    // The modifier state is dropped along with the keys, so nothing stays held while another
    // window has the focus.
    EXPECT_EQ(window.getKeyboardModifiers(), 0u);
}

TEST_F(WindowFixture, MouseIsClampedScaledAndReleasedThroughTheLogicThread)
{
    mapAndConfigure(Size(800, 600));
    // The position is limited to the window in native pixels first and then divided by the
    // density, dropping the fraction. For (5000, 301) at density 2 that is (800, 301), then (400,
    // 150). The far edge itself is allowed: x may be 800 in a window 800 wide.
    struct Case
    {
        int x, y;
        float density;
        Point pos;
    } cases[] = {{100, 50, 1.0f, {100, 50}}, {-40, 10, 1.0f, {0, 10}}, {5000, 9000, 1.0f, {800, 600}},
                 {5000, 301, 2.0f, {400, 150}}, {3, 3, 2.0f, {1, 1}}};
    // Movement is measured between reported positions, also across a change of density: from (800,
    // 600) to (400, 150) is (-400, -450).
    Point last = window.getMousePosition();
    for (const auto& c : cases) {
        window.setDisplayDensity(c.density);
        events.clear();
        native_([c](WindowEventSink& s) { s.onNativeMotion(c.x, c.y, 0); });
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, Fw::MouseMoveInputEvent);
        EXPECT_EQ(events[0].mousePos, c.pos);
        EXPECT_EQ(events[0].mouseMoved, c.pos - last);
        last = c.pos;
    }
    window.setDisplayDensity(1.0f);

    events.clear();
    // Native buttons 4 and 5 are the wheel. A press is one step and a release is nothing, so three
    // native events make two engine events.
    native_([](WindowEventSink& s) { s.onNativeButton(4, true, 0); s.onNativeButton(4, false, 0); s.onNativeButton(5, true, 0); });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].wheelDirection, Fw::MouseWheelUp);
    EXPECT_EQ(events[1].wheelDirection, Fw::MouseWheelDown);
    EXPECT_EQ(events[1].mouseButton, Fw::MouseMiddleButton);

    // The release's bit is cleared by a closure queued on the logic dispatcher
    // before the event, so the logic thread sees it clear when it handles the release.
    events.clear();
    native_([](WindowEventSink& s) { s.onNativeButton(8, true, 0); });
    EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseXButton1));
    bool clearedFirst = false;
    // The probe is queued while the release is being delivered, so it finds the bit clear only if
    // the clearing closure went into the queue earlier.
    window.setOnInputEvent([&](const InputEvent& e) {
        events.push_back(e);
        g_dispatcher.addEvent([&] { clearedFirst = !window.isMouseButtonPressed(Fw::MouseXButton1); });
    });
    native_([](WindowEventSink& s) { s.onNativeButton(8, false, 0); });
    EXPECT_EQ(events.back().type, Fw::MouseReleaseInputEvent);
    EXPECT_EQ(events.back().mouseButton, Fw::MouseXButton1);
    // Drained here, inside the test, because the probe refers to a local variable.
    g_dispatcher.poll();
    EXPECT_TRUE(clearedFirst);
}

TEST_F(WindowFixture, SizeFollowsTheNativeWindowWhileVisible)
{
    // Half the free space on each side: (1280 - 600) / 2 = 340 and (1024 - 480) / 2 = 272.
    EXPECT_EQ(native.pos, Point(340, 272)); // centred on the 1280 x 1024 display
    EXPECT_EQ(window.getUnmaximizedSize(), Size(600, 480));
    // While the window is hidden the position is taken over at once but no resize is reported;
    // that waits until the window is mapped.
    native_([](WindowEventSink& s) { s.onNativeConfigure(Point(1, 2), Size(700, 500)); });
    EXPECT_TRUE(resizes.empty());
    EXPECT_EQ(window.getPosition(), Point(1, 2));
    native_([](WindowEventSink& s) { s.onNativeMapped(true); });
    EXPECT_EQ(resizes, std::vector<Size>{Size(700, 500)});
    // Repeating the same size reports nothing, which is why two resizes are counted below. The
    // second one is brought within limits: 10 becomes 32 and 9000 becomes 4320.
    native_([](WindowEventSink& s) { s.onNativeConfigure(Point(1, 2), Size(700, 500)); });
    native_([](WindowEventSink& s) { s.onNativeConfigure(Point(1, 2), Size(10, 9000)); });
    EXPECT_EQ(resizes.back(), Size(32, 4320));
    EXPECT_EQ(resizes.size(), 2u);
    native_([](WindowEventSink& s) { s.onNativeMapped(false); });
    EXPECT_FALSE(window.isVisible());

    bool closed = false;
    window.setOnClose([&] { closed = true; });
    native_([](WindowEventSink& s) { s.onNativeClose(); });
    EXPECT_TRUE(closed);
}

// The steps build on each other: the visibility, geometry and minimum size left by one block are
// the starting point of the next, and the call log is compared with earlier counts.
TEST_F(WindowFixture, StateChangesReachTheNativeWindow)
{
    // Maximize while hidden only marks it; the next show opens maximized.
    window.maximize();
    EXPECT_FALSE(native.mapped);
    EXPECT_TRUE(window.isMaximized());
    window.show();
    EXPECT_TRUE(native.mapped);
    EXPECT_EQ(native.calls.back(), "show maximized");
    window.hide();
    EXPECT_FALSE(native.mapped);

    // Move and resize of a hidden window leave it hidden; resize keeps the corner.
    window.move(Point(5, 6));
    EXPECT_EQ(native.pos, Point(5, 6));
    EXPECT_EQ(native.size, Size(600, 480));
    // Tells the window where its corner is, so the resize that follows has a corner to keep.
    native_([](WindowEventSink& s) { s.onNativeConfigure(Point(5, 6), Size(600, 480)); });
    window.resize(Size(900, 700));
    EXPECT_EQ(native.pos, Point(5, 6));
    EXPECT_EQ(native.size, Size(900, 700));
    EXPECT_FALSE(native.mapped);

    // Below the minimum in either direction nothing happens.
    const size_t calls = native.calls.size();
    // Each size misses the 600 x 480 minimum by one pixel in one direction and is ample in the
    // other, so both limits are tested apart.
    window.resize(Size(599, 900));
    window.resize(Size(900, 479));
    EXPECT_EQ(native.calls.size(), calls);
    // Lowering the minimum makes sizes valid that were refused until now, such as 300 x 200.
    window.setMinimumSize(Size(100, 100));
    EXPECT_EQ(native.minimumSize, Size(100, 100));
    window.resize(Size(300, 200));
    EXPECT_EQ(native.size, Size(300, 200));

    // Fullscreen: the same value posts nothing; leaving restores the geometry from before.
    mapAndConfigure(Size(640, 400));
    native_([](WindowEventSink& s) { s.onNativeMaximized(false); });
    EXPECT_FALSE(window.isMaximized());
    window.setFullscreen(false);
    // The one added call belongs to the resize steps above; turning fullscreen off when it is
    // already off adds none.
    EXPECT_EQ(native.calls.size(), calls + 1);
    window.setFullscreen(true);
    EXPECT_TRUE(window.isFullscreen());
    EXPECT_EQ(native.calls.back(), "fullscreen on");
    window.setFullscreen(true);
    EXPECT_EQ(native.calls.back(), "fullscreen on");
    // The screen-sized configure event must not replace the remembered geometry, or leaving
    // fullscreen would restore 1280 x 1024 instead of 640 x 400 at (10, 20).
    native_([](WindowEventSink& s) { s.onNativeConfigure(Point(0, 0), Size(1280, 1024)); });
    EXPECT_EQ(window.getUnmaximizedSize(), Size(640, 400));
    window.setFullscreen(false);
    EXPECT_EQ(native.pos, Point(10, 20));
    EXPECT_EQ(native.size, Size(640, 400));

    window.setVerticalSync(true);
    EXPECT_TRUE(window.hasVerticalSync());
    EXPECT_EQ(native.swapInterval, 1);
    window.setTitle("Zaret \xe2\x9c\x93");
    EXPECT_EQ(native.title, "Zaret \xe2\x9c\x93");
    EXPECT_EQ(window.getPlatformType(), "X11-GLX");
    EXPECT_EQ(window.getDisplayWidth(), 1280);
    window.setTitleBarColor(255, 0, 0);
    // Red sits in the lowest byte of the packed colour; the mask leaves the alpha byte out of the
    // comparison.
    EXPECT_EQ(window.getTitleBarColor().rgba() & 0xFFFFFF, 0x0000FFu);
    window.setClipboardText("Gr\xc3\xbc\xc3\x9f" "e");
    EXPECT_EQ(window.getClipboardText(), "Gr\xc3\xbc\xc3\x9f" "e");
    window.terminate();
    EXPECT_FALSE(native.created);
}

// Follows cursors from image to screen: refused images, ids, native cursors made on first showing,
// timed frames and named system shapes.
TEST_F(WindowFixture, ImageCursorsShowAndAnimate)
{
    // Three bytes per pixel, kept to show that the same picture is refused directly but accepted
    // once it has been saved and loaded as PNG.
    auto three = std::make_shared<Image>(Size(2, 2), 3);
    // Cursor images come through the virtual file system.
    const auto dir = std::filesystem::temp_directory_path() / ("cursor_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    g_resources.init("x11-window-test");
    ASSERT_TRUE(g_resources.setWriteDir(dir.string()));
    const std::string rgbPath = "/rgb.png";
    three->savePNG(rgbPath);
    // Loaded PNGs are RGBA; a 3-byte image handed to the cursor maker is refused there.
    EXPECT_EQ(window.internalLoadMouseCursor("/no/such/cursor", Point(0, 0)), -1);
    EXPECT_NE(g_logger.history().back().message.find("unable to load cursor image file /no/such/cursor"), std::string::npos);
    EXPECT_EQ(window.createColoredCursor(three, Point(0, 0)), -1);
    EXPECT_EQ(g_logger.history().back().message, "Failed to create colored cursor");
    // The first id is 0 although two attempts failed before it, so a failure uses up no id.
    const int still = window.internalLoadMouseCursor(rgbPath, Point(1, 1));
    EXPECT_EQ(still, 0);
    g_resources.terminate();
    // The file is gone before the cursor is first shown, so the window has to work from the image
    // it loaded.
    std::filesystem::remove_all(dir);

    EXPECT_EQ(native.cursorsCreated, 0); // native cursors are made on the main thread when first shown
    window.setMouseCursor(still);
    EXPECT_EQ(native.cursorsCreated, 1);
    EXPECT_EQ(native.cursorHotSpots.back(), Point(1, 1));
    EXPECT_EQ(native.cursor, 1001u);
    window.setMouseCursor(7); // out of range
    window.setMouseCursor(-1);
    // Neither bad id changes anything: the cursor shown before stays.
    EXPECT_EQ(native.cursor, 1001u);

    // Delays are fractions of a second: 100/1000 is 100 ms and 200/1000 is 200 ms, one full round
    // taking 300 ms.
    fixtures::Apng desc{.width = 1, .height = 1};
    desc.frames.push_back({.width = 1, .height = 1, .delayNum = 100, .delayDen = 1000, .rgba = {1, 1, 1, 255}});
    desc.frames.push_back({.width = 1, .height = 1, .delayNum = 200, .delayDen = 1000, .rgba = {2, 2, 2, 255}});
    const std::string apng = fixtures::writeApng(desc);
    auto animated = Image::loadPNG(reinterpret_cast<const uint8_t*>(apng.data()), apng.size());
    const int id = window.createColoredCursor(animated, Point(0, 0));
    EXPECT_EQ(id, 1);
    window.setMouseCursor(id);
    // Relies on the fake numbering its cursors as they are made, the two frames one after the
    // other.
    const auto first = native.cursor, second = first + 1;
    std::vector<WindowBackend::Cursor> shown;
    // Entry i is the cursor at (i + 1) x 10 ms, so entry 9 is the change at 100 ms, entry 29 the
    // return to the first frame at 300 ms and entry 39 the next change at 400 ms.
    for (int step = 0; step < 60; ++step) { // 600 ms in 10 ms steps
        clock += 10;
        window.poll();
        shown.push_back(native.cursor);
    }
    // 100 ms on the first frame, 200 ms on the second, then again.
    EXPECT_EQ(shown[8], first);
    EXPECT_EQ(shown[9], second);
    EXPECT_EQ(shown[28], second);
    EXPECT_EQ(shown[29], first);
    EXPECT_EQ(shown[39], second);

    window.restoreMouseCursor();
    EXPECT_EQ(native.cursor, 0u);
    // Runs for 400 ms, longer than a full round, so an animation that was still going would have
    // put one of its frames back.
    for (int step = 0; step < 40; ++step) {
        clock += 10;
        window.poll();
    }
    EXPECT_EQ(native.cursor, 0u);

    window.setSystemCursor("pointer");
    const auto pointer = native.cursor;
    // Two names for one shape must share a cursor, and a name that is not known gets the arrow.
    window.setSystemCursor("hand");
    EXPECT_EQ(native.cursor, pointer);
    window.setSystemCursor("no such cursor");
    const auto fallback = native.cursor;
    window.setSystemCursor("arrow");
    EXPECT_EQ(native.cursor, fallback);
    // These ask X11Backend itself which shape a name stands for, whereas the checks above compare
    // the fake's handles.
    EXPECT_NE(X11Backend::systemCursorShape("text"), X11Backend::systemCursorShape("arrow"));
    EXPECT_EQ(X11Backend::systemCursorShape("ibeam"), X11Backend::systemCursorShape("textselect"));
}
