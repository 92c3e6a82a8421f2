#include <gtest/gtest.h>

#include "framework/graphics/image.h"
#include "framework/platform/fake_window_backend.h"
#include "framework/platform/mouse.h"
#include "framework/platform/x11_window.h"

namespace {

// Cursor registration belongs to the cursor-set loader; here names are put in directly.
struct TestMouse : Mouse
{
    void add(const std::string& name, int id) { m_cursors[name] = id; }
    std::deque<int> stack() const { return m_cursorStack; }
};

struct MouseFixture : ::testing::Test
{
    FakeWindowBackend::State native;
    X11Window& window = static_cast<X11Window&>(g_window);
    FakeBackendScope fake{window, native};
    TestMouse mouse;
    std::vector<int> ids;

    MouseFixture()
    {
        window.init();
        for (int i = 0; i < 4; ++i)
            ids.push_back(window.createColoredCursor(std::make_shared<Image>(Size(1, 1), 4), Point(0, 0)));
        mouse.add("a", ids[0]);
        mouse.add("b", ids[1]);
    }
    ~MouseFixture() override { window.terminate(); }

    // The native cursor made for cursor id n (handles are numbered as they are made).
    WindowBackend::Cursor shown() const { return native.cursor; }
};

} // namespace

TEST_F(MouseFixture, StackShowsTheNewestCursor)
{
    EXPECT_FALSE(mouse.pushCursor("unregistered"));
    EXPECT_FALSE(mouse.isCursorChanged());
    EXPECT_EQ(mouse.getCursorId("unregistered"), -1);

    ASSERT_TRUE(mouse.pushCursor("a"));
    const auto cursorA = shown();
    ASSERT_TRUE(mouse.pushCursor("b"));
    const auto cursorB = shown();
    ASSERT_TRUE(mouse.pushCursor("a"));
    EXPECT_EQ(shown(), cursorA);
    mouse.popCursor("a");
    EXPECT_EQ(mouse.stack(), (std::deque<int>{ids[0], ids[1]}));
    EXPECT_EQ(shown(), cursorB);

    // A registered name that is not on the stack changes nothing.
    mouse.add("c", ids[2]);
    mouse.popCursor("c");
    EXPECT_EQ(mouse.stack().size(), 2u);
    EXPECT_EQ(shown(), cursorB);

    // An unknown or empty name pops the newest entry.
    mouse.popCursor("nope");
    EXPECT_EQ(shown(), cursorA);
    mouse.popCursor("");
    EXPECT_FALSE(mouse.isCursorChanged());
    EXPECT_EQ(shown(), 0u); // no "default": the arrow again
    mouse.popCursor("");

    mouse.add("default", ids[3]);
    mouse.pushCursor("b");
    mouse.popCursor("");
    EXPECT_NE(shown(), 0u);
    EXPECT_NE(shown(), cursorB);
    EXPECT_NE(shown(), cursorA);
}

TEST_F(MouseFixture, PressedStateAndNativeFlag)
{
    EXPECT_FALSE(mouse.isPressed(Fw::MouseNoButton));
    EXPECT_FALSE(mouse.isUsingNativeCursor());
    mouse.setUseNativeCursor(true);
    EXPECT_TRUE(mouse.isUsingNativeCursor());
    mouse.terminate();
    EXPECT_EQ(mouse.getCursorId("a"), -1);
}
