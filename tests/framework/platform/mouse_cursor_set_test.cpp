#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platform_window.h"
#include "framework/core/temp_dir_helpers.h"

using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// Hands out ids in order and refuses images whose name says so.
class CursorWindow : public PlatformWindow
{
public:
    int internalLoadMouseCursor(const std::string& file, const Point& hotSpot) override
    {
        if (file.find("bad") != std::string::npos)
            return -1;
        loaded.emplace_back(file, hotSpot);
        return nextId++;
    }
    void setMouseCursor(int cursorId) override { current = cursorId; }
    void setTitle(const std::string&) override {}

    std::vector<std::pair<std::string, Point>> loaded;
    int nextId = 0;
    int current = -1;
};

CursorWindow g_cursorWindow;

std::vector<std::string> logSince(size_t mark)
{
    std::vector<std::string> out;
    for (size_t i = mark; i < g_logger.history().size(); ++i)
        out.push_back(g_logger.history()[i].message);
    return out;
}

class CursorSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("zaret");
        ASSERT_TRUE(g_resources.addSearchPath(dir.path(), false));
        g_cursorWindow = CursorWindow();
    }
    void TearDown() override { g_resources.terminate(); }
    TempDir dir;
    Mouse mouse;
};

} // namespace

PlatformWindow& g_window = g_cursorWindow;

TEST_F(CursorSetTest, SetRegistersEveryCursorAndShowsDefaultLast)
{
    dir.write("cursors/set.ksml",
              "Cursors\n"
              "  pointer\n"
              "    image: \"images/pointer.png\"\n"
              "    hot-spot: 1 2\n"
              "  default\n"
              "    image: /shared/arrow.png\n"
              "    hot-spot: 0 0\n");
    mouse.loadCursors("/cursors/set");
    EXPECT_THAT(g_cursorWindow.loaded, ElementsAre(Pair("/cursors/images/pointer.png", Point(1, 2)), Pair("/shared/arrow.png", Point(0, 0))));
    EXPECT_EQ(mouse.getCursorId("pointer"), 0);
    EXPECT_EQ(mouse.getCursorId("default"), 1);
    EXPECT_EQ(g_cursorWindow.current, 1);

    // The same file named with its extension; a second "pointer" replaces the first.
    mouse.loadCursors("/cursors/set.ksml");
    EXPECT_EQ(mouse.getCursorId("pointer"), 2);
    EXPECT_EQ(g_cursorWindow.current, 3);
}

TEST_F(CursorSetTest, FailuresKeepWhatLoadedAndTheCurrentCursor)
{
    dir.write("c/broken.ksml",
              "Cursors\n"
              "  one\n"
              "    image: one.png\n"
              "    hot-spot: 3 4\n"
              "  worse\n"
              "    image: bad.png\n"
              "    hot-spot: 0 0\n"
              "  two\n"
              "    image: two.png\n"
              "    hot-spot: 3\n"
              "  default\n"
              "    image: d.png\n"
              "    hot-spot: 0 0\n");
    const size_t mark = g_logger.history().size();
    mouse.loadCursors("/c/broken");
    EXPECT_EQ(mouse.getCursorId("one"), 0);
    EXPECT_EQ(mouse.getCursorId("worse"), -1);
    EXPECT_EQ(mouse.getCursorId("default"), -1);
    EXPECT_EQ(g_cursorWindow.current, -1);
    EXPECT_THAT(logSince(mark), ElementsAre("Unable to load cursor worse",
                                            "Unable to load cursors file: KSML error in '/c/broken.ksml:10': failed to cast node value '3' to type 'TPoint<int>'"));

    dir.write("c/empty.ksml", "Cursors\n");
    mouse.addCursor("default", "/x.png", Point(0, 0));
    mouse.loadCursors("/c/empty");
    EXPECT_EQ(g_cursorWindow.current, mouse.getCursorId("default"));

    const size_t missing = g_logger.history().size();
    mouse.loadCursors("/c/none");
    const auto lines = logSince(missing);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Unable to load cursors file: unable to open file '/c/none.ksml'", 0), 0u) << lines[0];
}
