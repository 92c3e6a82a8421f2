#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/draw_pool.h"
#include "framework/graphics/frame_buffer.h"
#include "ui_test_helpers.h"

// One recorded draw of the foreground pool: its state and the rectangles of
// its quads (vertex and texture coordinates, far edges inclusive).
struct RecordedDraw
{
    DrawPool::State state;
    std::vector<Rect> rects;
    std::vector<Rect> sources;
};

// Widget drawing on a real OpenGL context under the virtual X server: the
// window is opened once per test process, the draw pools are made for every
// test, and a fresh directory is mounted for image files.
class UIDrawTest : public UITest
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Runs the step as the foreground pool's recording and returns what the
    // pool handed over (the framebuffer composition left out).
    static std::vector<RecordedDraw> record(const std::function<void()>& step);
    // The same with a widget drawn as the root of a tree.
    static std::vector<RecordedDraw> recordTree(const UIWidgetPtr& widget);
    // Every rectangle of every draw, in order.
    static std::vector<Rect> rectsOf(const std::vector<RecordedDraw>& draws);

    // Writes a file below the mounted directory; returns its virtual path.
    std::string put(const std::string& name, const std::string& contents);
    // A one-colour RGBA PNG.
    static std::string solidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);

    // Draws the pools into a stand-in for the window and reads a pixel of
    // it, top row first.
    void drawFrame();
    std::array<int, 3> pixel(int x, int y) const;

    Size m_size;
    FrameBufferPtr m_screen;

private:
    std::filesystem::path m_dir;
};
