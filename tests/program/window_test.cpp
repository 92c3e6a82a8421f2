// The zaret binary under the virtual X server: a screenshot of its frame,
// and a clean end when its window is closed.
#include <fstream>
#include <iterator>
#include <thread>
#include <csignal>
#include <cstdlib>

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/graphics/image.h"
#include "framework/platform/x11_test_display.h"
#include "program_helpers.h"

using ::testing::HasSubstr;

namespace {

const std::string ProgramBinary = ZARET_BINARY;

std::map<std::string, std::string> windowPrivateHome(const TempTree& tree)
{
    return {{"HOME", (tree.path() / "home").string()}, {"XDG_DATA_HOME", (tree.path() / "home/data").string()}};
}

TEST(Window, ScreenshotIsAnOpaquePngOfTheFrame)
{
    TempTree tree;
    tree.write("init.lua", "g_resources.setWriteDir(g_resources.getWorkDir())\n"
                           "local seconds = 0\n"
                           "function g_app.onFps()\n"
                           "  seconds = seconds + 1\n"
                           "  if seconds == 1 then g_app.doScreenshot('') end\n"
                           "  if seconds == 2 then g_app.exit() end\n"
                           "end\n");
    const ProgramResult run = runProgram({ProgramBinary}, tree.path(), windowPrivateHome(tree));
    ASSERT_EQ(run.status, 0) << run.output;

    std::ifstream in(tree.path() / "screenshot.png", std::ios::binary);
    ASSERT_TRUE(in) << run.output;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ImagePtr image = Image::loadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getSize(), Size(600, 480));
    ASSERT_EQ(image->getBpp(), 4);
    const auto& pixels = image->getPixels();
    size_t opaque = 0, black = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        opaque += pixels[i + 3] == 255;
        black += pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 0;
    }
    EXPECT_EQ(opaque, pixels.size() / 4);
    // The frame is cleared to black while nothing is drawn.
    EXPECT_EQ(black, pixels.size() / 4);
}

// The encoding runs on the worker pool: an exit in the same frame must
// neither cut the file short nor shut the file system under its writer.
TEST(Window, AScreenshotTakenAsTheProgramExitsIsWrittenWhole)
{
    TempTree tree;
    tree.write("init.lua", "g_resources.setWriteDir(g_resources.getWorkDir())\n"
                           "function g_app.onFps()\n"
                           "  g_app.doScreenshot('last.png')\n"
                           "  g_app.exit()\n"
                           "end\n");
    const ProgramResult run = runProgram({ProgramBinary}, tree.path(), windowPrivateHome(tree));
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream in(tree.path() / "last.png", std::ios::binary);
    ASSERT_TRUE(in) << run.output;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ImagePtr image = Image::loadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_NE(image, nullptr) << run.output;
    EXPECT_EQ(image->getSize(), Size(600, 480));
}

TEST(Window, ClosingTheWindowEndsTheProgramCleanly)
{
    TempTree tree;
    tree.write("init.lua", "function g_app.onRun() g_logger.info('window open') end\n"
                           "function g_app.onTerminate() g_logger.info('terminating') end\n");
    const auto outputFile = tree.path() / "output";
    // Opened first, so that the display is up when the program connects.
    const xtest::TestDisplay display;
    ASSERT_NE(display.get(), nullptr) << "cannot open the X display " << (getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    pid_t pid = startProgram({ProgramBinary}, tree.path(), windowPrivateHome(tree), outputFile);
    // A failed assertion below must not leave the client running on the shared display.
    struct KillOnEarlyExit
    {
        pid_t& pid;
        ~KillOnEarlyExit()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } guard{pid};

    Window window = 0;
    for (int attempt = 0; attempt < 1000 * slowFactor() && !window; ++attempt) {
        window = xtest::findWindowOfProcess(display, pid);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(window, 0u);
    // The loops must be running, or the close is handled before the window shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    {
        // The window is gone at once should the program end early.
        X11ErrorTrap trap(display);
        XSendEvent(display, window, False, NoEventMask, &event);
    }

    const ProgramResult run = waitProgram(pid, outputFile, std::chrono::seconds(20));
    pid = 0;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("window open"));
    EXPECT_THAT(run.output, HasSubstr("terminating"));
}

} // namespace
