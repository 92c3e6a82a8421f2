#pragma once

#include <array>
#include <functional>

#include "framework/graphics/frame_buffer.h"
#include "framework/stdext/size.h"
#include "graphics_test_helpers.h"

// Draw pools on the virtual display's context, composed into a framebuffer
// of the window's size and read back (plain draws into the window's own back
// buffer come back channel-swapped under the software GL).
class MapGlTest : public GlFilesTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Records on a thread of its own, as the logic thread does.
    static void record(const std::function<void()>& recording);
    // Draws the handed-over pools into the framebuffer, on this, the main thread.
    void drawFrame();
    // A pixel of the last frame, top row first.
    std::array<int, 3> screen(int x, int y) const;

    Size m_size;
    FrameBufferPtr m_screen;
};
