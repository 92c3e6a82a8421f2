#pragma once

#include <memory>
#include <mutex>

#include "client/map/map_view.h"
#include "framework/core/timer.h"
#include "framework/graphics/painter_shader_program.h"

// The view's part on the main thread: the map shader with its cross-fade,
// run by the hooks around the MAP framebuffer's composition. The logic
// thread reads the shader fields only under the lock (script getters) and
// hands everything else over as values when it posts or records.
struct MapView::GlSide
{
    // What the before-draw hook needs of the view, taken on the logic
    // thread when the frame was recorded.
    struct Frame
    {
        Rect rectDimension;
        Rect srcRect;
        Position camera;
        Size drawDimension;
        Point virtualCenterOffset;
        uint16_t tileSize = 0;
        float scaleFactor = 1.0f;
    };

    mutable std::mutex lock;
    PainterShaderProgramPtr shader;
    PainterShaderProgramPtr nextShader;
    bool shaderSwitchDone = true;
    float fadeInTime = 0;
    float fadeOutTime = 0;
    Timer shaderTimer;
    Position shaderOrigin;

    // Main thread.
    void switchShader(const PainterShaderProgramPtr& program, float fadeIn, float fadeOut, const Position& origin);
    void beforeDraw(const Frame& frame);
    void afterDraw();

    // Main thread: installs this side's hooks on the pool's framebuffer.
    static void installHooks(const std::shared_ptr<GlSide>& gl, DrawPool* pool, const Frame& frame);
    // Logic thread, when the view goes: the hooks it left are taken off on
    // the main thread unless another view installed its own since.
    static void retire(std::shared_ptr<GlSide>& gl, DrawPool* pool);
};
