/*
 * Loads cursor set files through Mouse and checks which cursors get an id, which native cursors
 * are created and what is logged. The fixture makes a temporary directory the write directory, so
 * the files a test puts there are the ones Mouse opens by path. The fake backend notes a hot spot
 * for each native cursor it creates, which tells a cursor that was shown from one that was only
 * registered.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/core/temp_dir_helpers.h"
#include "framework/graphics/image.h"
#include "framework/platform/fake_window_backend.h"
#include "framework/platform/mouse.h"
#include "framework/platform/x11_window.h"
#include "log_since.h"


namespace {

class CursorSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("zaret");
        ASSERT_TRUE(g_resources.setWriteDir(dir.path()));
        // The fake backend is already in place, as members are built before SetUp, so this
        // initializes the window on the fake.
        window.init();
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the window shuts down on the fake and not on
        // the real backend.
        window.terminate();
        g_resources.terminate();
    }

    void image(const std::string& relative, int channels)
    {
        // Directories are made through the path on disk, while savePNG takes a path inside the
        // write directory; hence the relative name has no leading slash.
        std::filesystem::create_directories(std::filesystem::path(dir.file(relative)).parent_path());
        Image(Size(2, 2), channels).savePNG("/" + relative);
    }

    TempDir dir;
    FakeWindowBackend::State native;
    X11Window& window = static_cast<X11Window&>(g_window);
    // Must come after window and native, which it refers to. It is then destroyed before native,
    // so the window has its own backend back while the fake's state still exists.
    FakeBackendScope fake{window, native};
    Mouse mouse;
};

} // namespace

TEST_F(CursorSetTest, SetRegistersEveryCursorAndShowsDefaultLast)
{
    image("cursors/images/pointer.png", 4);
    image("shared/arrow.png", 4);
    // Covers both ways to name an image: relative to the set file's directory, and from the root,
    // here without the extension.
    dir.write("cursors/set.ksml",
              "Cursors\n"
              "  pointer\n"
              "    image: \"images/pointer.png\"\n"
              "    hot-spot: 1 2\n"
              "  default\n"
              "    image: /shared/arrow\n"
              "    hot-spot: 5 6\n");
    mouse.loadCursors("/cursors/set");
    const int pointer = mouse.getCursorId("pointer");
    const int arrow = mouse.getCursorId("default");
    EXPECT_GE(pointer, 0);
    EXPECT_GT(arrow, pointer);
    // Only the default cursor was shown, so only it has a native cursor.
    EXPECT_EQ(native.cursorHotSpots, (std::vector<Point>{Point(5, 6)}));

    // The same file named with its extension; a second "pointer" replaces the first.
    mouse.loadCursors("/cursors/set.ksml");
    EXPECT_GT(mouse.getCursorId("pointer"), arrow);
    // The second load shows its default again, which creates another native cursor with the same
    // hot spot.
    EXPECT_EQ(native.cursorHotSpots, (std::vector<Point>{Point(5, 6), Point(5, 6)}));
}

TEST_F(CursorSetTest, FailuresKeepWhatLoadedAndTheCurrentCursor)
{
    image("c/one.png", 4);
    image("c/d.png", 4);
    // Each entry meets a different end: "one" registers, "worse" has no image file and is skipped,
    // and "two" gives one number where a point needs two, which stops the load. The default after
    // it is therefore never reached.
    dir.write("c/broken.ksml",
              "Cursors\n"
              "  one\n"
              "    image: one.png\n"
              "    hot-spot: 3 4\n"
              "  worse\n"
              "    image: missing.png\n"
              "    hot-spot: 0 0\n"
              "  two\n"
              "    image: one.png\n"
              "    hot-spot: 3\n"
              "  default\n"
              "    image: d.png\n"
              "    hot-spot: 0 0\n");
    const size_t mark = logMark();
    mouse.loadCursors("/c/broken");
    EXPECT_GE(mouse.getCursorId("one"), 0);
    EXPECT_EQ(mouse.getCursorId("worse"), -1);
    EXPECT_EQ(mouse.getCursorId("default"), -1);
    // With no default registered nothing is shown, so the current cursor stays.
    EXPECT_TRUE(native.cursorHotSpots.empty());
    // The window says why the image failed; the set names the cursor, then the error that stopped it.
    const auto lines = logSince(mark);
    // Must stop the test when it fails, since size() - 2 would wrap around on a shorter list.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Unable to load cursor worse");
    EXPECT_EQ(lines.back(), "Unable to load cursors file: KSML error in '/c/broken.ksml:10': failed to cast node value '3' to type 'TPoint<int>'");

    // A set without cursors still shows a default that an earlier
    // registration made.
    dir.write("c/empty.ksml", "Cursors\n");
    // The hot spot 7 7 differs from the 0 0 in the broken set, so the check below shows which
    // default was used.
    mouse.addCursor("default", "/c/d.png", Point(7, 7));
    mouse.loadCursors("/c/empty");
    EXPECT_EQ(native.cursorHotSpots, (std::vector<Point>{Point(7, 7)}));

    const size_t missing = logMark();
    mouse.loadCursors("/c/none");
    const auto missingLines = logSince(missing);
    ASSERT_EQ(missingLines.size(), 1u);
    // Only the start of the line is compared, so whatever follows the file name may vary. The name
    // was given without an extension and is reported with .ksml added.
    EXPECT_EQ(missingLines[0].rfind("Unable to load cursors file: unable to open file '/c/none.ksml'", 0), 0u) << missingLines[0];
}
